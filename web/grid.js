// The table of all the rows of a run, however many: only the rows in view are
// in the DOM. It sorts by any column and filters by text, by category and by
// listing. Rows have one fixed height, so that a row's place is its number
// times that height, and a cell too long for it shows its whole text on
// hover (its title) and on focus (laid over the rows below).
//
// The rows come from worker.js as one text with the start of each line
// (table.text, table.lineStarts); a line is `"F1","F2",...,"Fn"` with no
// double quote inside a field, so a field is what lies between two quotes.
'use strict';

const COLUMN_TITLES = {
  source: 'Source', line: 'Line', name: 'Name', description: 'Description',
  category: 'Category', size: 'Size', date: 'Date', downloads: 'Downloads',
  index: 'Index',
};
// Browsers cap an element's height (Firefox near 17.9 million pixels); past
// this the scroll bar stands for the rows in proportion, a row at a time.
const GRID_MAX_PIXELS = 8000000;
// Rows kept in the DOM above and below those in view.
const OVERSCAN = 8;

class RowGrid {
  // `table` is table#preview inside the scrolling `scroller`; the filter
  // controls and `count` (#row-count) are the grid's own.
  constructor({table, scroller, count, filter, categoryFilter, listingFilter, onView}) {
    Object.assign(this, {table, scroller, count, filter, categoryFilter, listingFilter,
                         onView});
    this.collator = new Intl.Collator('en', {numeric: true, sensitivity: 'base'});
    this.rowHeight = 28;
    this.data = null;
    this.frame = 0;
    this.active = {index: 0, column: 0};
    scroller.addEventListener('scroll', () => this.schedule());
    new ResizeObserver(() => this.schedule()).observe(scroller);
    table.tHead.addEventListener('click', (event) => {
      const th = event.target.closest('th[data-column]');
      if (th) this.sortBy(th.dataset.column);
    });
    table.tBodies[0].addEventListener('keydown', (event) => this.key(event));
    table.tBodies[0].addEventListener('focusin', (event) => {
      const cell = event.target.closest('td[data-index]');
      if (cell) this.active = {index: Number(cell.dataset.index), column: cell.cellIndex};
    });
    let typing = 0;
    filter.addEventListener('input', () => {
      clearTimeout(typing);
      typing = setTimeout(() => this.applyView(), 150);
    });
    filter.addEventListener('change', () => { clearTimeout(typing); this.applyView(); });
    categoryFilter.addEventListener('change', () => this.applyView());
    listingFilter.addEventListener('change', () => this.applyView());
  }

  // Shows the rows of `table` (worker.js's), unsorted and unfiltered.
  setData(table) {
    const listingStarts = new Uint32Array(table.listingRows.length + 1);
    table.listingRows.forEach((rows, i) => { listingStarts[i + 1] = listingStarts[i] + rows; });
    this.data = {...table, rows: table.lineStarts.length - 1, listingStarts, lower: null};
    this.sort = null;
    this.orders = new Map();
    this.active = {index: 0, column: 0};
    this.filter.value = '';
    this.fillFilters();
    this.buildHead();
    this.scroller.scrollTop = 0;
    this.applyView();
  }

  clear() {
    this.data = null;
    this.drawn = null;
    this.view = null;
    this.table.tHead.replaceChildren();
    this.table.tBodies[0].replaceChildren();
    this.count.textContent = '';
  }

  fillFilters() {
    const {categories, listings, listingRows} = this.data;
    const option = (value, text) => Object.assign(document.createElement('option'),
                                                  {value, textContent: text});
    this.categoryFilter.replaceChildren(option('', 'All categories'));
    const byCount = categories.map((category, id) => ({...category, id}))
      .sort((a, b) => b.count - a.count || this.collator.compare(a.name, b.name));
    for (const {name, count, id} of byCount) {
      this.categoryFilter.append(option(String(id), `${name} (${count.toLocaleString('en')})`));
    }
    this.categoryFilter.disabled = categories.length === 0;
    this.listingFilter.replaceChildren(option('', 'All listings'));
    listings.forEach((name, i) => {
      this.listingFilter.append(option(String(i), `${name} (${listingRows[i].toLocaleString('en')})`));
    });
    this.listingFilter.disabled = listings.length < 2;
  }

  buildHead() {
    const {columns} = this.data;
    const colgroup = this.table.querySelector('colgroup') ||
                     this.table.insertBefore(document.createElement('colgroup'), this.table.tHead);
    colgroup.replaceChildren(...columns.map((column) =>
      Object.assign(document.createElement('col'), {className: column})));
    const row = document.createElement('tr');
    for (const column of columns) {
      const th = document.createElement('th');
      th.scope = 'col';
      th.dataset.column = column;
      th.className = column;
      const button = document.createElement('button');
      button.type = 'button';
      button.textContent = COLUMN_TITLES[column] || column;
      button.title = `Sort by ${button.textContent.toLowerCase()}`;
      th.append(button);
      row.append(th);
    }
    this.table.tHead.replaceChildren(row);
  }

  // Field `column` of row `row`: what lies between its quotes.
  field(row, column) {
    const {text, lineStarts} = this.data;
    const end = lineStarts[row + 1] - 1;
    let open = text.indexOf('"', lineStarts[row]);
    for (let i = 0; i < column && open >= 0 && open < end; i += 1) {
      open = text.indexOf('"', text.indexOf('"', open + 1) + 1);
    }
    if (open < 0 || open >= end) return '';
    // The last field runs to the end of the line.
    const close = column === this.data.columns.length - 1 ? end - 1 : text.indexOf('"', open + 1);
    return text.slice(open + 1, Math.max(open + 1, close));
  }

  // Ascending, descending, then the listings' own order again.
  sortBy(column) {
    const index = this.data.columns.indexOf(column);
    if (index < 0) return;
    const direction = !this.sort || this.sort.column !== column ? 'ascending'
      : this.sort.direction === 'ascending' ? 'descending' : null;
    this.sort = direction ? {column, direction} : null;
    for (const th of this.table.tHead.rows[0].cells) {
      if (this.sort && th.dataset.column === column) {
        th.setAttribute('aria-sort', direction);
      } else {
        th.removeAttribute('aria-sort');
      }
    }
    this.applyView();
  }

  // The rows in the order of the current sort, or null for their own order.
  order() {
    if (!this.sort) return null;
    const key = `${this.sort.column} ${this.sort.direction}`;
    let order = this.orders.get(key);
    if (!order) {
      const column = this.data.columns.indexOf(this.sort.column);
      const keys = new Array(this.data.rows);
      for (let row = 0; row < keys.length; row += 1) keys[row] = this.field(row, column);
      const sign = this.sort.direction === 'ascending' ? 1 : -1;
      const compare = this.collator.compare;
      const rows = Array.from({length: keys.length}, (_, row) => row);
      rows.sort((a, b) => sign * compare(keys[a], keys[b]) || a - b);
      order = Uint32Array.from(rows);
      this.orders.set(key, order);
    }
    return order;
  }

  // Marks the rows that hold `query` (in lower case) in any field.
  matching(query) {
    const data = this.data;
    const marks = new Uint8Array(data.rows);
    if (data.lower === null) {
      const lower = data.text.toLowerCase();
      // Lower case of the whole text lines up with the text unless some
      // letter changed its length.
      data.lower = lower.length === data.text.length ? lower : false;
    }
    const {lineStarts} = data;
    if (data.lower) {
      const text = data.lower;
      for (let at = text.indexOf(query); at >= 0;) {
        let low = 0;
        let high = data.rows - 1;
        while (low < high) {
          const middle = (low + high + 1) >> 1;
          if (lineStarts[middle] <= at) low = middle; else high = middle - 1;
        }
        if (at + query.length < lineStarts[low + 1]) {
          marks[low] = 1;
          at = text.indexOf(query, lineStarts[low + 1]);
        } else {
          at = text.indexOf(query, at + 1);
        }
      }
    } else {
      for (let row = 0; row < data.rows; row += 1) {
        const line = data.text.slice(lineStarts[row], lineStarts[row + 1] - 1);
        if (line.toLowerCase().includes(query)) marks[row] = 1;
      }
    }
    return marks;
  }

  // The rows left by the filters, in the order of the sort.
  applyView() {
    if (!this.data) return;
    const data = this.data;
    const query = this.filter.value.trim().toLowerCase();
    const category = this.categoryFilter.value === '' ? -1 : Number(this.categoryFilter.value);
    const listing = this.listingFilter.value === '' ? -1 : Number(this.listingFilter.value);
    const order = this.order();
    if (!query && category < 0 && listing < 0) {
      this.view = order;
      this.viewLength = data.rows;
    } else {
      const marks = query ? this.matching(query) : null;
      const [first, last] = listing < 0 ? [0, data.rows]
        : [data.listingStarts[listing], data.listingStarts[listing + 1]];
      const view = new Uint32Array(data.rows);
      let length = 0;
      for (let i = 0; i < data.rows; i += 1) {
        const row = order ? order[i] : i;
        if (row < first || row >= last) continue;
        if (marks && !marks[row]) continue;
        if (category >= 0 && data.categoryIds[row] !== category) continue;
        view[length] = row;
        length += 1;
      }
      this.view = view.subarray(0, length);
      this.viewLength = length;
    }
    this.active.index = Math.min(this.active.index, Math.max(0, this.viewLength - 1));
    const total = data.rows.toLocaleString('en');
    const rows = data.rows === 1 ? 'row' : 'rows';
    this.count.textContent = this.viewLength === data.rows ? `${total} ${rows}`
      : `${this.viewLength.toLocaleString('en')} of ${total} ${rows}`;
    this.version = (this.version || 0) + 1;
    this.table.setAttribute('aria-rowcount', String(this.viewLength + 1));
    this.scroller.scrollTop = 0;
    this.render();
    if (this.onView) this.onView({listing, category});
  }

  rowAt(index) {
    return this.view ? this.view[index] : index;
  }

  schedule() {
    if (this.frame || !this.data) return;
    this.frame = requestAnimationFrame(() => {
      this.frame = 0;
      this.render();
    });
  }

  // The scroll geometry: the rows' full height, the scroll height that stands
  // for it, and the height in view below the header.
  geometry() {
    const full = this.viewLength * this.rowHeight;
    const height = Math.min(full, GRID_MAX_PIXELS);
    const head = this.table.tHead.offsetHeight;
    const inView = Math.max(this.rowHeight, this.scroller.clientHeight - head);
    return {full, height, inView};
  }

  // Draws the rows in view. `again` counts the draws that follow a first one
  // at once: when the rows turn out to have another height, or the table,
  // whose height is that of its rows up to a limit, grew with them.
  render(again = 0) {
    if (!this.data) return;
    const body = this.table.tBodies[0];
    const columns = this.data.columns;
    // The rows' height is the style's, which the width of the page may change.
    const sample = body.querySelector('tr[aria-rowindex]');
    const sampled = sample ? sample.getBoundingClientRect().height : 0;
    if (sampled > 0 && Math.abs(sampled - this.rowHeight) > 0.5) this.rowHeight = sampled;
    const {full, height, inView} = this.geometry();
    const rowHeight = this.rowHeight;
    const top = Math.max(0, Math.min(this.scroller.scrollTop, Math.max(0, height - inView)));
    let first;
    let start;
    let offset;
    if (height === full) {
      first = Math.floor(top / rowHeight);
      start = Math.max(0, first - OVERSCAN);
      offset = start * rowHeight;
    } else {
      // Scaled: the row at the top of the view stands where the view is.
      const virtual = top * (full - inView) / Math.max(1, height - inView);
      first = Math.min(this.viewLength - 1, Math.floor(virtual / rowHeight));
      const before = Math.min(OVERSCAN, first, Math.floor(top / rowHeight));
      start = first - before;
      offset = top - before * rowHeight;
    }
    const end = Math.min(this.viewLength, first + Math.ceil(inView / rowHeight) + 1 + OVERSCAN);
    // The same rows in the same place are left as they are, so that a
    // click or the focus is never on a row that goes away.
    const drawn = `${this.version} ${start} ${end} ${offset} ${height}`;
    if (drawn === this.drawn) return;
    this.drawn = drawn;
    const spacer = (pixels) => {
      const tr = document.createElement('tr');
      tr.className = 'spacer';
      tr.setAttribute('aria-hidden', 'true');
      const td = document.createElement('td');
      td.colSpan = columns.length;
      td.style.height = `${pixels}px`;
      tr.append(td);
      return tr;
    };
    const rows = [spacer(offset)];
    for (let index = start; index < end; index += 1) {
      const row = this.rowAt(index);
      const tr = document.createElement('tr');
      tr.setAttribute('aria-rowindex', String(index + 2));
      columns.forEach((column, c) => {
        const text = this.field(row, c);
        const td = document.createElement('td');
        td.className = column;
        td.title = text;
        td.tabIndex = -1;
        td.dataset.index = String(index);
        const cell = document.createElement('span');
        cell.className = 'cell';
        cell.textContent = text;
        td.append(cell);
        tr.append(td);
      });
      rows.push(tr);
    }
    rows.push(spacer(Math.max(0, height - offset - (end - start) * rowHeight)));
    const focused = body.contains(document.activeElement);
    body.replaceChildren(...rows);
    // One cell is reached with Tab: the active one, or the first in view.
    const active = this.cell(this.active.index, this.active.column) ||
                   this.cell(Math.max(start, Math.min(first, end - 1)), this.active.column);
    if (active) {
      active.tabIndex = 0;
      if (focused) active.focus({preventScroll: true});
    }
    if (again >= 3) return;
    const measured = rows.length > 2 ? rows[1].getBoundingClientRect().height : 0;
    if (measured > 0 && Math.abs(measured - rowHeight) > 0.5) {
      this.rowHeight = measured;
      this.render(again + 1);
    } else if (this.geometry().inView > inView + 0.5) {
      this.render(again + 1);
    }
  }

  cell(index, column) {
    const row = this.table.tBodies[0].querySelector(`tr[aria-rowindex="${index + 2}"]`);
    return row ? row.cells[column] || null : null;
  }

  // Scrolls so that the row at `index` of the view is in view.
  reveal(index) {
    const {full, height, inView} = this.geometry();
    const rowHeight = this.rowHeight;
    const top = this.scroller.scrollTop;
    if (height === full) {
      if (index * rowHeight < top) {
        this.scroller.scrollTop = index * rowHeight;
      } else if ((index + 1) * rowHeight > top + inView) {
        this.scroller.scrollTop = (index + 1) * rowHeight - inView;
      }
    } else {
      this.scroller.scrollTop = Math.ceil(index * rowHeight * (height - inView) /
                                          Math.max(1, full - inView));
    }
    this.render();
  }

  key(event) {
    if (!this.data || this.viewLength === 0) return;
    const {index, column} = this.active;
    const page = Math.max(1, Math.floor(this.geometry().inView / this.rowHeight) - 1);
    const last = this.viewLength - 1;
    const moves = {
      ArrowDown: [index + 1, column], ArrowUp: [index - 1, column],
      ArrowRight: [index, column + 1], ArrowLeft: [index, column - 1],
      PageDown: [index + page, column], PageUp: [index - page, column],
      Home: event.ctrlKey ? [0, 0] : [index, 0],
      End: event.ctrlKey ? [last, this.data.columns.length - 1]
                         : [index, this.data.columns.length - 1],
    };
    const move = moves[event.key];
    if (!move) return;
    event.preventDefault();
    this.active = {index: Math.max(0, Math.min(last, move[0])),
                   column: Math.max(0, Math.min(this.data.columns.length - 1, move[1]))};
    this.reveal(this.active.index);
    const cell = this.cell(this.active.index, this.active.column);
    if (cell) cell.focus({preventScroll: true});
  }
}
