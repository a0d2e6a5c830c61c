// Small SVG charts.
import { money, num } from './numbers.mjs';

// A small bar chart as inline SVG.
export function barChart(container, data, { title = '', width = 520, height = 180 } = {}) {
  const NS = 'http://www.w3.org/2000/svg';
  const mk = (tag, attrs, text) => {
    const n = document.createElementNS(NS, tag);
    for (const [k, v] of Object.entries(attrs)) n.setAttribute(k, v);
    if (text != null) n.textContent = text;
    return n;
  };
  const svg = mk('svg', { viewBox: `0 0 ${width} ${height}`, width, height, class: 'chart', role: 'img', 'aria-label': title });
  const max = Math.max(1e-9, ...data.map((d) => Math.abs(num(d.value))));
  const bw = (width - 20) / Math.max(1, data.length);
  const base = height - 30;
  data.forEach((d, i) => {
    const h = (Math.abs(num(d.value)) / max) * (base - 20);
    const x = 10 + i * bw;
    svg.append(
      mk('rect', { x: x + 4, y: base - h, width: Math.max(2, bw - 8), height: h, class: num(d.value) < 0 ? 'neg' : 'pos' }),
      mk('text', { x: x + bw / 2, y: height - 14, 'text-anchor': 'middle', class: 'lbl' }, d.label),
      mk('text', { x: x + bw / 2, y: Math.max(10, base - h - 4), 'text-anchor': 'middle', class: 'val' }, money(d.value)),
    );
  });
  svg.append(mk('line', { x1: 0, y1: base, x2: width, y2: base, class: 'axis' }));
  container.replaceChildren(svg);
}
