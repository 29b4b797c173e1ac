// WorkspaceViews — the table's typed column rules and the saved views: whether a cell passes a
// rule, the rows that pass every rule, the normalisation of stored views and of the active
// view's name, fitting a view to the columns a table has, and the rules for keeping views
// (replace by name, at most 50). Pure: no DOM, no storage (the UI reads and writes the keys
// `lumora-saved-views` and `lumora-active-view` and hands the texts here), inputs never
// changed. An ES module; its table is part of WorkspaceCore.

import JsonCore from './json-core.js';

const WorkspaceViews = (function () {
  const SAVED_VIEWS_KEY = 'lumora-saved-views';
  const ACTIVE_VIEW_KEY = 'lumora-active-view';
  const MAX_SAVED_VIEWS = 50;
  const MAX_VIEW_NAME = 80;
  const MAX_VIEW_LIST = 500; // columns, hidden, pinned, expanded and collapsed paths of a view
  const MAX_VIEW_RULES = 200;
  const MAX_VIEW_FILTER = 1000;
  const MAX_VIEW_JSONPATH = 2000;
  // The visible columns a table shows at most; a fitted view never shows more.
  const MAX_VISIBLE_COLUMNS = 200;

  // Operators in the order the column panel lists them.
  const FILTER_OPERATORS = Object.freeze(['contains', 'eq', 'ne', 'gt', 'gte', 'lt', 'lte', 'missing', 'null', 'empty']);

  const hasOwn = Object.prototype.hasOwnProperty;
  const isRawJSON = typeof JSON.isRawJSON === 'function' ? JSON.isRawJSON : () => false;

  // ---------------------------------------------------------------------------------------
  // Kinds of cell values
  //
  // A number a double cannot hold is kept as its exact token (JSON.rawJSON): to `typeof` an
  // object, to the table a number. The JSON core names the kinds once it classifies exact
  // numbers itself; until then the same rule stands here.
  const kindOf = typeof JsonCore.kindOf === 'function' ? JsonCore.kindOf : function kindOf(value) {
    if (value === null) return 'null';
    const type = typeof value;
    if (type !== 'object') return type;
    if (Array.isArray(value)) return 'array';
    return isRawJSON(value) ? 'number' : 'object';
  };

  // The text of a cell value as the filters read it: a string itself, a number in its JSON
  // form (an exact number as its token), true/false, null, and a container as its JSON text.
  function cellText(value) {
    switch (typeof value) {
      case 'string': return value;
      case 'number': return JsonCore.formatNumber(value);
      case 'boolean': return value ? 'true' : 'false';
      case 'undefined': return '';
      default:
        if (value === null) return 'null';
        return JSON.stringify(value); // an exact number's token, or the container's text
    }
  }

  // ---------------------------------------------------------------------------------------
  // Exact comparison of decimal number texts (a JSON number token or a double's shortest
  // form). Numbers are compared by the value their digits state, never through a rounded
  // double: 12345678901234567890 and 12345678901234567891 stay apart.

  // { sign: -1 | 0 | 1, digits (no leading or trailing zeros), exp: the power of ten of the
  // first digit }; null for a text that is not a decimal number.
  function decimalParts(text) {
    const m = /^\s*([+-]?)(\d*)(?:\.(\d*))?(?:[eE]([+-]?\d+))?\s*$/.exec(text);
    if (m === null || (m[2] === '' && (m[3] === undefined || m[3] === ''))) return null;
    const whole = m[2];
    const fraction = m[3] || '';
    let digits = whole + fraction;
    let lead = 0;
    while (lead < digits.length && digits.charCodeAt(lead) === 0x30) lead++;
    if (lead === digits.length) return { sign: 0, digits: '', exp: 0 };
    let end = digits.length;
    while (digits.charCodeAt(end - 1) === 0x30) end--;
    const exponent = m[4] === undefined ? 0 : Number(m[4]);
    const exp = exponent + whole.length - lead - 1;
    digits = digits.slice(lead, end);
    return { sign: m[1] === '-' ? -1 : 1, digits, exp };
  }

  function compareParts(a, b) {
    if (a.sign !== b.sign) return a.sign < b.sign ? -1 : 1;
    if (a.sign === 0) return 0;
    let magnitude;
    if (a.exp !== b.exp) magnitude = a.exp < b.exp ? -1 : 1;
    else if (a.digits === b.digits) magnitude = 0;
    else magnitude = a.digits < b.digits ? -1 : 1; // same first power: digit strings compare in order
    return a.sign * magnitude;
  }

  // The text of a number value for the exact comparison.
  function numberTextOf(value) {
    return typeof value === 'number' ? JsonCore.formatNumber(value) : value.rawJSON;
  }

  // Compares two number values (doubles or exact numbers) by value: -1, 0 or 1.
  function compareNumbers(a, b) {
    if (typeof a === 'number' && typeof b === 'number') return a < b ? -1 : a > b ? 1 : 0;
    return compareParts(decimalParts(numberTextOf(a)), decimalParts(numberTextOf(b)));
  }

  // ---------------------------------------------------------------------------------------
  // Column rules

  // The expected value of `eq` and `ne`: the text read as JSON, or the text itself as a
  // string when it is no JSON (a number a double cannot hold is no match for a rounded one:
  // the core refuses it, and the text then stands for itself).
  function expectedJsonText(text) {
    try {
      return JSON.stringify(JsonCore.parseValue(text));
    } catch {
      return JSON.stringify(text);
    }
  }

  // One rule as a test of one cell value (`undefined`: the row has no such field).
  function compileRule(rule) {
    const op = rule && typeof rule.op === 'string' ? rule.op : '';
    const text = rule && typeof rule.value === 'string' ? rule.value : '';
    switch (op) {
      case 'missing': return (v) => v === undefined;
      case 'null': return (v) => v === null;
      case 'empty': return (v) => v === undefined || v === null || v === '';
      case 'contains': {
        const needle = text.toLocaleLowerCase();
        return (v) => v !== undefined && v !== null && cellText(v).toLocaleLowerCase().includes(needle);
      }
      case 'eq':
      case 'ne': {
        const expected = expectedJsonText(text);
        const eq = (v) => v !== undefined && JSON.stringify(v) === expected;
        return op === 'eq' ? eq : (v) => !eq(v);
      }
      case 'gt':
      case 'gte':
      case 'lt':
      case 'lte': {
        const limit = text.trim() === '' ? NaN : Number(text);
        if (!Number.isFinite(limit)) return () => false;
        const pass = { gt: (c) => c > 0, gte: (c) => c >= 0, lt: (c) => c < 0, lte: (c) => c <= 0 }[op];
        // The limit as typed: digits a double does not hold are compared as they stand.
        const typed = decimalParts(text);
        const own = decimalParts(JsonCore.formatNumber(limit));
        const parts = typed !== null ? typed : own;
        const exact = compareParts(parts, own) !== 0;
        return (v) => {
          if (typeof v === 'number' && !exact) return pass(v < limit ? -1 : v > limit ? 1 : 0);
          return kindOf(v) === 'number' && pass(compareParts(decimalParts(numberTextOf(v)), parts));
        };
      }
      default: return () => true; // an unknown operator filters nothing
    }
  }

  function matchesFilter(value, rule) {
    return compileRule(rule)(value);
  }

  // The field `column` of a flattened row, or undefined when the row has none of its own.
  function rowValue(row, column) {
    return hasOwn.call(row, column) ? row[column] : undefined;
  }

  function filterRows(rows, rules) {
    if (!Array.isArray(rules) || rules.length === 0) return rows.slice();
    const tests = rules.map((rule) => ({ column: rule && typeof rule.column === 'string' ? rule.column : '', pass: compileRule(rule) }));
    const out = [];
    for (let i = 0; i < rows.length; i++) {
      const row = rows[i];
      let keep = true;
      for (let k = 0; k < tests.length && keep; k++) keep = tests[k].pass(rowValue(row, tests[k].column));
      if (keep) out.push(row);
    }
    return out;
  }

  // ---------------------------------------------------------------------------------------
  // Saved views: normalisation

  const isPlainObject = (v) => kindOf(v) === 'object';

  function textList(value, max) {
    if (!Array.isArray(value)) return [];
    const out = [];
    for (let i = 0; i < value.length && out.length < max; i++) {
      if (typeof value[i] === 'string') out.push(value[i]);
    }
    return out;
  }

  const cut = (value, max) => (typeof value === 'string' ? value.slice(0, max) : '');
  const positiveInteger = (v) => Number.isInteger(v) && v > 0;

  function safeRules(value) {
    if (!Array.isArray(value)) return [];
    const out = [];
    for (let i = 0; i < value.length && out.length < MAX_VIEW_RULES; i++) {
      const r = value[i];
      if (isPlainObject(r) && typeof r.column === 'string' && typeof r.op === 'string' && typeof r.value === 'string') {
        out.push({ column: r.column, op: r.op, value: r.value });
      }
    }
    return out;
  }

  function safeTree(tree) {
    if (!isPlainObject(tree)) return null;
    return {
      expanded: textList(tree.expanded, MAX_VIEW_LIST),
      collapsed: textList(tree.collapsed, MAX_VIEW_LIST),
      expandAllMode: tree.expandAllMode === true,
      expandDepth: positiveInteger(tree.expandDepth) ? tree.expandDepth : null,
      level: positiveInteger(tree.level) ? tree.level : 1,
      lineNumbers: tree.lineNumbers === true,
      minimap: tree.minimap === true,
      indentGuides: tree.indentGuides !== false,
    };
  }

  const viewName = (name) => (typeof name === 'string' ? name.trim().slice(0, MAX_VIEW_NAME) : '');

  // One view in its stored form, or null when it cannot be one (no object, no name).
  function safeSavedView(view) {
    if (!isPlainObject(view)) return null;
    const name = viewName(view.name);
    if (name === '') return null;
    return {
      name,
      columns: textList(view.columns, MAX_VIEW_LIST),
      hidden: textList(view.hidden, MAX_VIEW_LIST),
      pinned: textList(view.pinned, MAX_VIEW_LIST),
      rules: safeRules(view.rules),
      filter: cut(view.filter, MAX_VIEW_FILTER),
      jsonPath: cut(view.jsonPath, MAX_VIEW_JSONPATH),
      sortColumn: typeof view.sortColumn === 'string' ? view.sortColumn : null,
      sortAscending: view.sortAscending !== false,
      tree: safeTree(view.tree),
    };
  }

  // The list cut to its first 50 entries, then each normalised; unnamed views and later
  // views of a name already used are dropped.
  function safeSavedViews(value) {
    if (!Array.isArray(value)) return [];
    const out = [];
    const names = new Set();
    for (const entry of value.slice(0, MAX_SAVED_VIEWS)) {
      const view = safeSavedView(entry);
      if (view === null || names.has(view.name)) continue;
      names.add(view.name);
      out.push(view);
    }
    return out;
  }

  // The stored text of `lumora-saved-views` (or null when the key is not set) as views.
  function readSavedViews(text) {
    if (typeof text !== 'string') return [];
    try {
      return safeSavedViews(JSON.parse(text));
    } catch {
      return [];
    }
  }

  // The active view's name from its stored text: a JSON string, or (as older stores wrote it)
  // the bare name; null unless it names one of `views`.
  function readActiveView(text, views) {
    if (typeof text !== 'string') return null;
    let name = text;
    try {
      const parsed = JSON.parse(text);
      if (parsed === null) return null;
      if (typeof parsed === 'string') name = parsed;
    } catch {
      // the bare name
    }
    return views.some((v) => v.name === name) ? name : null;
  }

  const storedSavedViews = (views) => JSON.stringify(safeSavedViews(views));
  const storedActiveView = (name) => JSON.stringify(typeof name === 'string' ? name : null);

  // ---------------------------------------------------------------------------------------
  // Saved views: keeping and removing

  const LIMIT_MESSAGE = Object.freeze({
    de: `Höchstens ${MAX_SAVED_VIEWS} Ansichten können gespeichert werden. Bitte zuerst eine Ansicht löschen.`,
    en: `At most ${MAX_SAVED_VIEWS} views can be saved. Please delete a view first.`,
  });

  // Adds `view` (normalised) to `views`: a view of the same name is replaced in place, a new
  // name is appended. With 50 views stored a new name is refused: { saved: false, views
  // unchanged, message: { de, en } }; otherwise { saved: true, views, view }.
  function saveView(views, view) {
    const safe = safeSavedView(view);
    const list = safeSavedViews(views);
    if (safe === null) return { saved: false, views: list, message: null };
    const at = list.findIndex((v) => v.name === safe.name);
    if (at >= 0) {
      const next = list.slice();
      next[at] = safe;
      return { saved: true, views: next, view: safe };
    }
    if (list.length >= MAX_SAVED_VIEWS) return { saved: false, views: list, message: LIMIT_MESSAGE };
    return { saved: true, views: list.concat([safe]), view: safe };
  }

  // Removes the view `name`; a removed active view leaves none active.
  function deleteView(views, name, activeName) {
    return {
      views: safeSavedViews(views).filter((v) => v.name !== name),
      active: activeName === name ? null : activeName,
    };
  }

  // A view of the current settings under `name` (the UI gathers the parts).
  function captureView(name, parts = {}) {
    return safeSavedView({ ...parts, name });
  }

  // "<visible>/<all> Spalten · <rules> Filter", with " · JSONPath" and the tree level.
  function viewSummary(view, english = false) {
    const visible = view.columns.length - view.hidden.length;
    let text = english
      ? `${visible}/${view.columns.length} columns · ${view.rules.length} filters`
      : `${visible}/${view.columns.length} Spalten · ${view.rules.length} Filter`;
    if (view.jsonPath !== '') text += ' · JSONPath';
    if (view.tree !== null) text += english ? ` · tree level ${view.tree.level}` : ` · Baumebene ${view.tree.level}`;
    return text;
  }

  // ---------------------------------------------------------------------------------------
  // Fitting a view to a table

  // The table settings of `view` for a table with `availableColumns`: the view's known
  // columns in its order, then the table's other columns (visible, unless more than 200
  // would show: those past the 200th visible one are hidden); hidden, pinned, rules and the
  // sort column only where known.
  function applySavedView(view, availableColumns) {
    const safe = safeSavedView(view) || safeSavedView({ name: '-' });
    const columns = [];
    const known = new Set();
    for (const c of Array.isArray(availableColumns) ? availableColumns : []) {
      if (typeof c === 'string' && !known.has(c)) {
        known.add(c);
        columns.push(c);
      }
    }
    const placed = new Set();
    const order = [];
    for (const c of safe.columns) {
      if (known.has(c) && !placed.has(c)) {
        placed.add(c);
        order.push(c);
      }
    }
    for (const c of columns) if (!placed.has(c)) order.push(c);
    const hidden = new Set(safe.hidden.filter((c) => known.has(c)));
    let visible = 0;
    for (const c of order) {
      if (hidden.has(c)) continue;
      if (visible < MAX_VISIBLE_COLUMNS) visible++;
      else hidden.add(c);
    }
    return {
      columns: order,
      hidden: order.filter((c) => hidden.has(c)),
      pinned: [...new Set(safe.pinned.filter((c) => known.has(c)))],
      rules: safe.rules.filter((r) => known.has(r.column)),
      filter: safe.filter,
      jsonPath: safe.jsonPath,
      sortColumn: safe.sortColumn !== null && known.has(safe.sortColumn) ? safe.sortColumn : null,
      sortAscending: safe.sortAscending,
    };
  }

  // The tree settings of a view for a document whose deepest level is `maxDepth`.
  function fitSavedTree(tree, maxDepth) {
    const safe = safeTree(tree);
    if (safe === null) return null;
    return {
      expanded: safe.expanded.length === 0 ? ['root'] : safe.expanded,
      collapsed: safe.collapsed,
      expandAllMode: safe.expandAllMode,
      expandAllDepthLimit: safe.expandDepth === null ? Infinity : safe.expandDepth,
      level: maxDepth > 0 ? Math.max(1, Math.min(maxDepth, safe.level)) : safe.level,
      showLineNumbers: safe.lineNumbers,
      showMinimap: safe.minimap,
      showIndentGuides: safe.indentGuides,
    };
  }

  return Object.freeze({
    SAVED_VIEWS_KEY, ACTIVE_VIEW_KEY, MAX_SAVED_VIEWS, MAX_VIEW_NAME, FILTER_OPERATORS,
    valueKind: kindOf, cellText, compareNumbers, matchesFilter, filterRows,
    safeSavedViews, readSavedViews, readActiveView, storedSavedViews, storedActiveView,
    saveView, deleteView, captureView, viewSummary, applySavedView, fitSavedTree,
  });
})();

export default WorkspaceViews;
