/*
 * Builds each purchasing, suggested-order and count statement as SQL text with bound parameters,
 * and decodes suggested-order rows by column position. Loosely typed numbers go through real_of.
 * Master rows are matched through ledger::key_match. Each statement's parameters are pushed in the
 * same order as its placeholders.
 */
#include "purchasing/sql.hpp"

#include "ledger/keys.hpp"

#include <string_view>
#include <vector>

namespace kv::purchasing::sql {

namespace {

// A REAL read of a loosely typed column: NULL and the empty text read as 0.0.
std::string real_of(std::string_view column) {
  // A cost of NULL or '' reads as 0.0, and the text '12.5' casts to 12.5. NULLIF is needed because
  // COALESCE alone would pass the empty text through.
  return "CAST(COALESCE(NULLIF(" + std::string(column) + ", ''), 0.0) AS REAL)";
}

}  // namespace

store::Statement part_for_line(const std::string& part) {
  // A part missing from the master returns no row, and the handler then falls back to 'MANUAL
  // ENTRY' at cost 0.
  return {"SELECT COALESCE(description, 'MANUAL ENTRY'), " + real_of("cost") +
              " FROM parts WHERE " + ledger::key_match("part_number"),
          {part}};
}

store::Statement insert_header(const std::string& po, const std::string& date) {
  // OR IGNORE makes a constraint conflict add no row instead of failing.
  return {
      "INSERT OR IGNORE INTO purchase_orders (po_number, vendor, date_created, status) "
      "VALUES (?, 'VARIOUS', ?, 'PENDING')",
      {po, date}};
}

store::Statement insert_line(const std::string& po, const std::string& part,
                             const LineSource& source, double qty, const std::string& ro) {
  // qty is bound twice, so a new line starts fully backordered: ordering 5 stores ordered 5,
  // received 0 and backordered 5.
  return {
      "INSERT INTO po_items (po_number, part_number, description, qty_ordered, "
      "qty_received, qty_backordered, unit_cost, customer_ro) VALUES (?, ?, ?, ?, 0, ?, ?, ?)",
      {po, part, source.description, qty, qty, source.unit_cost, ro}};
}

store::Statement stamp_part(double qty, const std::string& po, const std::string& date,
                            const std::string& part) {
  // A NULL on_order counts as 0. The PO number and date overwrite any earlier stamp, so a part on
  // several orders shows the latest one.
  return {
      "UPDATE parts SET on_order = COALESCE(on_order, 0) + ?, order_number = ?, "
      "order_date = ? WHERE " +
          ledger::key_match("part_number"),
      {qty, po, date, part}};
}

store::Statement list_orders() {
  return {
      "SELECT date_created, po_number, status FROM purchase_orders "
      "ORDER BY po_number DESC LIMIT 100",
      {}};
}

store::Statement order_lines(const std::string& po) {
  return {
      "SELECT part_number, description, qty_ordered, qty_received, qty_backordered, "
      "unit_cost, COALESCE(customer_ro, '') FROM po_items WHERE po_number = ?",
      {po}};
}

store::Statement receive_line(double qty, const std::string& po, const std::string& part) {
  // Both SET expressions see the row's old qty_received, which is why the sum is repeated. For
  // example, ordered 10, received 3 and a receipt of 4 give received 7 and backordered 3; an
  // over-receipt drives backordered negative.
  return {
      "UPDATE po_items SET qty_received = COALESCE(qty_received, 0) + ?, "
      "qty_backordered = qty_ordered - (COALESCE(qty_received, 0) + ?) "
      "WHERE po_number = ? AND part_number = ?",
      {qty, qty, po, part}};
}

store::Statement book_stock(double qty, const std::string& part) {
  // on_order is floored at 0: with on_order 2 and a receipt of 5, stock rises by 5 and on_order
  // ends at 0.
  return {
      "UPDATE parts SET quantity_on_hand = COALESCE(quantity_on_hand, 0) + ?, "
      "on_order = MAX(0, COALESCE(on_order, 0) - ?) WHERE " +
          ledger::key_match("part_number"),
      {qty, qty, part}};
}

store::Statement close_if_complete(const std::string& po) {
  // po is bound once per placeholder. An order with no lines, or with every line at or below zero
  // backordered, passes NOT EXISTS and is marked.
  return {
      "UPDATE purchase_orders SET status = 'RECEIVED' WHERE po_number = ? AND NOT EXISTS "
      "(SELECT 1 FROM po_items WHERE po_number = ? AND qty_backordered > 0)",
      {po, po}};
}

store::Statement open_lines(const std::string& po) {
  // Fully received lines are left out, so a deletion releases only the quantities still on order.
  return {
      "SELECT part_number, qty_backordered FROM po_items "
      "WHERE po_number = ? AND qty_backordered > 0",
      {po}};
}

store::Statement release_on_order(const OpenLine& line) {
  return {"UPDATE parts SET on_order = MAX(0, COALESCE(on_order, 0) - ?) WHERE " +
              ledger::key_match("part_number"),
          {line.backordered, line.part_number}};
}

store::Statement clear_stamp(const std::string& po) {
  // This blanks the stamp on every part whose order_number matches the PO, including parts that
  // are not among its open lines.
  return {"UPDATE parts SET order_number = '', order_date = '' WHERE " +
              ledger::key_match("order_number"),
          {po}};
}

store::Statement delete_header(const std::string& po) {
  return {"DELETE FROM purchase_orders WHERE po_number = ?", {po}};
}

store::Statement delete_lines(const std::string& po) {
  return {"DELETE FROM po_items WHERE po_number = ?", {po}};
}

store::Statement suggested_order(const std::string& prefix) {
  // The open lines are matched on the exact part number, summed once per part in one pass
  // over kv_po_items_open rather than two seeks per part; the PO is the one of the newest
  // open line (with MAX(), SQLite takes the other columns from that row).
  std::string sql =
      "SELECT COALESCE(p.source, 'UNKNOWN'), COALESCE(p.part_number, 'UNKNOWN'), "
      "COALESCE(p.description, ''), " +
      real_of("p.quantity_on_hand") + ", " + real_of("p.cost") + ", " + real_of("p.ytd_sales") +
      ", COALESCE(NULLIF(p.stock_type, ''), 'ST'), COALESCE(o.po_number, p.order_number, ''), "
      "COALESCE(o.backordered, p.on_order, 0.0) "
      "FROM parts p LEFT JOIN (SELECT i.part_number AS part_number, MAX(i.id), "
      "i.po_number AS po_number, SUM(i.qty_backordered) AS backordered FROM po_items i "
      "WHERE i.qty_backordered > 0 GROUP BY i.part_number) o ON o.part_number = p.part_number";
  if (prefix.empty()) return {std::move(sql), {}};
  // The prefix is bound once for each LIKE, so a part matches on either its source or its part
  // number.
  sql += " WHERE UPPER(COALESCE(p.source, '')) LIKE ? OR UPPER(p.part_number) LIKE ?";
  return {std::move(sql), {prefix + "%", prefix + "%"}};
}

std::optional<PSORow> read_pso_row(store::RowReader& r) {
  // Positions 0 to 8 follow suggested_order's select list; a change to either must be made in
  // both.
  PSORow row;
  row.item.vendor = r.text(0);
  row.item.part_number = r.text(1);
  row.item.description = r.text(2);
  row.item.qty_on_hand = r.number(3);
  row.item.unit_cost = r.number(4);
  row.ytd_sales = r.number(5);
  row.stock_type = r.text(6);
  row.item.order_number = r.text(7);
  row.item.on_order_qty = r.number(8);
  return row;
}

store::Statement part_on_hand(const std::string& part) {
  return {
      "SELECT quantity_on_hand FROM parts WHERE " + ledger::key_match("part_number") + " LIMIT 1",
      {part}};
}

store::Statement count_part(double qty, const std::string& bin, const std::string& date,
                            const std::string& part) {
  // The counted quantity replaces the stock rather than adding to it, on every row the key
  // matches.
  return {"UPDATE parts SET quantity_on_hand = ?, bin_location = ?, pi_date = ? WHERE " +
              ledger::key_match("part_number"),
          {qty, bin, date, part}};
}

namespace {

std::string pad_columns() {
  // The eight columns follow PADReportRow's field order. extended is computed in SQL as quantity
  // times cost, and a blank pi_date reads 'NEVER'.
  const std::string qty = real_of("quantity_on_hand");
  const std::string cost = real_of("cost");
  return "SELECT COALESCE(part_number, ''), COALESCE(description, ''), "
         "COALESCE(bin_location, ''), COALESCE(NULLIF(stock_type, ''), 'ST'), " +
         qty + ", " + cost + ", " + qty + " * " + cost +
         ", COALESCE(NULLIF(TRIM(pi_date), ''), 'NEVER') FROM parts";
}

// The bin prefix and source conditions of the bin and uncounted listings.
void add_bin_source(std::vector<std::string>& where, store::Params& params, const std::string& bin,
                    const std::string& source) {
  // Each condition is pushed together with its parameter, so placeholders and params stay in step.
  // The bin is matched as a prefix, the source exactly.
  if (!bin.empty()) {
    where.push_back("TRIM(UPPER(bin_location)) LIKE ?");
    params.push_back(bin + "%");
  }
  if (!source.empty()) {
    where.push_back("TRIM(UPPER(source)) = ?");
    params.push_back(source);
  }
}

store::Statement pad_query(const std::vector<std::string>& where, store::Params params,
                           std::string_view order) {
  std::string sql = pad_columns();
  // The first condition opens the WHERE and the rest join with AND. The uncounted date test is
  // parenthesised because AND binds tighter than its ORs.
  for (std::size_t i = 0; i < where.size(); ++i) sql += (i == 0 ? " WHERE " : " AND ") + where[i];
  sql += " ORDER BY ";
  // order is spliced in as text, not bound. Callers pass 'part_number', or '3, 1', which orders by
  // bin and then part number.
  sql += order;
  return {std::move(sql), std::move(params)};
}

}  // namespace

store::Statement pad_listing(const std::string& source) {
  std::vector<std::string> where;
  store::Params params;
  if (!source.empty()) {
    where.push_back("TRIM(UPPER(source)) = ?");
    params.push_back(source);
  }
  return pad_query(where, std::move(params), "part_number");
}

store::Statement bin_listing(const std::string& bin, const std::string& source) {
  std::vector<std::string> where;
  store::Params params;
  add_bin_source(where, params, bin, source);
  return pad_query(where, std::move(params), "3, 1");
}

store::Statement uncounted_listing(const std::string& cutoff, const std::string& bin,
                                   const std::string& source) {
  // The stored MM/DD/YYYY date rearranged as YYYY-MM-DD compares as text with the cut-off.
  std::vector<std::string> where = {
      real_of("quantity_on_hand") + " > 0",
      "(pi_date IS NULL OR TRIM(pi_date) IN ('', 'NEVER') OR "
      "substr(pi_date, 7, 4) || '-' || substr(pi_date, 1, 2) || '-' || substr(pi_date, 4, 2) "
      "< ?)"};
  // The cut-off goes first because its placeholder comes before any added by add_bin_source.
  store::Params params = {cutoff};
  add_bin_source(where, params, bin, source);
  return pad_query(where, std::move(params), "3, 1");
}

}  // namespace kv::purchasing::sql
