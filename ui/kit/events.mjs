// Server-sent event streams.
import { errorWords, operatorFetch } from './api.mjs';

// Follows a server-sent event stream; each event goes to onEvent, the stream ends on
// "DONE" or an "ERROR" event (or when the server closes it). Read through fetch rather
// than EventSource, which cannot send the operator's token.
export async function stream(url, onEvent) {
  let last = '';
  let res;
  try {
    res = await operatorFetch(url, { headers: { Accept: 'text/event-stream' } });
  } catch {
    return last;  // the server cannot be reached: no events
  }
  if (!res.ok || !res.body) {
    last = 'ERROR: ' + errorWords(res.status, await res.text());
    onEvent(last);
    return last;
  }
  const reader = res.body.pipeThrough(new TextDecoderStream()).getReader();
  let buffer = '';
  for (;;) {
    const { value, done } = await reader.read();
    if (done) return last;
    buffer += value.replace(/\r\n?/g, '\n');
    let end;
    while ((end = buffer.indexOf('\n\n')) >= 0) {
      const block = buffer.slice(0, end);
      buffer = buffer.slice(end + 2);
      const lines = block.split('\n').filter((l) => l.startsWith('data:'));
      if (!lines.length) continue;  // a comment or keep-alive
      const data = lines.map((l) => l.slice(5).replace(/^ /, '')).join('\n');
      last = data;
      onEvent(data);
      if (data === 'DONE' || data.startsWith('ERROR:')) {
        reader.cancel().catch(() => {});
        return last;
      }
    }
  }
}
