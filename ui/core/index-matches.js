// IndexMatches — the match list of an indexed document: the host keeps a search's matches
// (byte offsets) and answers pages of them with their paths (index_matches); a JSONPath query's
// results come as paths at once. The list reads as the page's own match list does where the
// views read it (length, pathAt, the marks of a row), holds only the pages asked for, and asks
// for a page the first time one of its entries is read; `load(i)` waits for it.
// Pure: no DOM, no bridge.

const IndexMatches = (function () {
  const PAGE = 500;
  const PAGES_KEPT = 64; // least recently read pages beyond these go

  // `fetch(from, to)` answers [{ path, offset, key }] of entries from … to − 1; `paths`, when
  // given, is the whole list (a query's results) and nothing is fetched.
  function create({ count, fetch = null, paths = null, onFilled = null, pageSize = PAGE }) {
    const length = paths !== null ? paths.length : count;
    const pages = new Map(); // page -> [path]
    const pending = new Map(); // page -> promise
    const marked = new Map(); // path -> how many loaded entries name it

    function keep(page, list) {
      pages.set(page, list);
      for (const p of list) marked.set(p, (marked.get(p) || 0) + 1);
      while (pages.size > PAGES_KEPT) {
        const [oldest, gone] = pages.entries().next().value;
        pages.delete(oldest);
        for (const p of gone) {
          const n = marked.get(p) - 1;
          if (n > 0) marked.set(p, n);
          else marked.delete(p);
        }
      }
    }

    if (paths !== null) {
      for (const p of paths) marked.set(p, (marked.get(p) || 0) + 1);
    }

    function loadPage(page) {
      if (pages.has(page)) return Promise.resolve(pages.get(page));
      let asked = pending.get(page);
      if (asked === undefined) {
        const from = page * pageSize;
        asked = Promise.resolve(fetch(from, Math.min(length, from + pageSize))).then((entries) => {
          pending.delete(page);
          const list = (entries || []).map((e) => (typeof e === 'string' ? e : e.path));
          keep(page, list);
          if (onFilled) onFilled();
          return list;
        }, (error) => {
          pending.delete(page);
          throw error;
        });
        pending.set(page, asked);
      }
      return asked;
    }

    // The path of entry `i`, or null while its page is asked for.
    function pathAt(i) {
      if (!(i >= 0 && i < length)) return null;
      if (paths !== null) return paths[i];
      const page = Math.floor(i / pageSize);
      const list = pages.get(page);
      if (list === undefined) {
        loadPage(page).catch(() => {});
        return null;
      }
      pages.delete(page); // most recently read last
      pages.set(page, list);
      return list[i - page * pageSize] ?? null;
    }

    async function load(i) {
      if (!(i >= 0 && i < length)) return null;
      if (paths !== null) return paths[i];
      const page = Math.floor(i / pageSize);
      const list = await loadPage(page);
      return list[i - page * pageSize] ?? null;
    }

    const view = Object.freeze({ length });

    return Object.freeze({
      length,
      view,
      pathAt,
      load,
      // A row is marked when an entry read so far names its path.
      marksRow: (row) => typeof row.path === 'string' && marked.has(row.path),
      isCurrentRow: (current, row) => current >= 0 && typeof row.path === 'string' && pathAt(current) === row.path,
      marksRoot: () => marked.has('root'),
      marks: () => false,
      isAt: () => false,
    });
  }

  // The search field's regular expression (JavaScript syntax, as the page's own search reads
  // it: caseless, without the u flag) for the host's engine (PCRE2, caseless, UTF), or why it
  // cannot go: { pattern } | { error } (not an expression at all, the page's own message) |
  // { unsupported } (a part the two read differently). `\uXXXX` becomes `\x{XXXX}` and the
  // empty negated class `[^]` (any character) `[\s\S]`; an escaped letter the two engines
  // give other meanings (`\A`, `\h`, `\Q`, `\u{…}`) is refused.
  const SHARED_ESCAPES = new Set([...'dDwWsSbBnrtfv0123456789cxuk']);

  function hostRegex(query) {
    try {
      new RegExp(query, 'i'); // eslint-disable-line no-new
    } catch (e) {
      return { error: e.message };
    }
    let out = '';
    for (let i = 0; i < query.length; i++) {
      const c = query[i];
      if (c === '[' && query.startsWith('[^]', i)) {
        out += '[\\s\\S]';
        i += 2;
        continue;
      }
      if (c !== '\\') {
        out += c;
        continue;
      }
      const next = query[i + 1];
      if (next === undefined) return { error: 'trailing backslash' };
      if (/[A-Za-z]/.test(next) && !SHARED_ESCAPES.has(next)) return { unsupported: '\\' + next };
      if (next === 'u') {
        const hex = query.slice(i + 2, i + 6);
        if (!/^[0-9A-Fa-f]{4}$/.test(hex)) return { unsupported: '\\u' + query.slice(i + 2, i + 3) };
        out += '\\x{' + hex + '}';
        i += 5;
        continue;
      }
      out += c + next;
      i++;
    }
    return { pattern: out };
  }

  return Object.freeze({ create, hostRegex, PAGE });
})();

export default IndexMatches;
