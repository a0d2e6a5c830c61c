// Every page of the counter, in menu order (the menu and the test of every page use it).
export const PAGES = [
  ['Sales', [['/psi', 'Point of sale'], ['/ije', 'Invoice journal'], ['/inf', 'Part lookup by description']]],
  ['Masters', [['/part', 'Parts'], ['/customer', 'Customers'], ['/name', 'Customer search']]],
  ['Sales reports', [['/dcr', 'Daily cash report'], ['/invrep', 'Daily parts report'], ['/ich', 'Sales summary']]],
  ['Purchasing', [['/pop', 'Purchase orders'], ['/ipo', 'Receiving'], ['/pso', 'Suggested order']]],
  ['Stock count', [['/pi', 'Count entry and uncounted parts'], ['/pad', 'Count listing by source'], ['/bin', 'Count listing by bin']]],
  ['Pickup and delivery', [['/pd', 'Tickets'], ['/pdr', 'Schedule and due today']]],
  ['Accounts and finance', [['/arbal', 'AR balances'], ['/fin', 'Financial statements'], ['/dfs', 'DFS report'], ['/csr', 'Customer sales ranking'], ['/psa', 'Stock ageing'], ['/fmp', 'Fast movers']]],
  ['Web store', [['/webupd', 'Web orders'], ['/web', 'Web store (public page)']]],
  ['System', [['/facet', 'Settings and operator login'], ['/xbu', 'Backup and restore'], ['/bf', 'Opening balance']]],
];
