// InspectCore — read-only analyses of a document and the text of the raw view: node statistics,
// identical records inside arrays, an inferred schema, and a bounded, indented JSON text with
// its colouring as plain data. Pure: no DOM, no document state, inputs never changed; the
// panels only draw what these answer (always as text, never as markup).
//
// Records:
//   statistics  { objects, arrays, strings, numbers, booleans, nulls, maxDepth,
//                 uniqueKeys: Set<key>, keyCounts: Map<key, objects having it> }
//               keyCounts in first-counted order; the root has depth 0
//   duplicates  { groups: [{ preview, paths, count }], groupCount, containers, limitReached }
//   schema node { type, properties?: Map<name, node>, keyCount?, items?, count?, types?,
//                 required?, sampled? } — sampled: an array whose items were read from its
//                 first SCHEMA_SAMPLE elements only (or, merged, one of them was)
//   raw view    { text, truncated, notice } — text is the head of the whole JSON text, cut at
//               a token boundary at or before RAW_LIMIT characters; notice a { de, en } pair
//   segments    [{ text, cls }] — consecutive pieces of a text; cls '' for unstyled pieces
//
// Long walks come in two forms with one result: the plain call, and a walk object
// { step(deadline) → done, progress, result } that runs until the clock passes `deadline`
// (a performance.now() value) and goes on where it stopped. `…Job(data)` wraps a walk as a
// job of the slice scheduler.
// An ES module: the page and node import the same table.

import JsonCore from './json-core.js';
import { pair } from './text-pair.js';

const InspectCore = (function () {
  const { kindOf } = JsonCore;
  const isRawJSON = JsonCore.isExactNumber;
  const hasOwn = Object.prototype.hasOwnProperty;

  const TOP_KEYS = 15;
  const DUPLICATE_CONTAINERS = 100000; // containers taken before the duplicate search stops
  const FINGERPRINT_LIMIT = 10000; // records whose text reaches this length are never compared
  const DUPLICATE_GROUPS = 50;
  const PREVIEW_LENGTH = 80;
  const GROUP_MAPS = 64;
  const SCHEMA_DEPTH = 20;
  const SCHEMA_SAMPLE = 100; // elements of an array the schema looks at
  const SCHEMA_MEMBERS = 100; // members listed per object
  const RAW_LIMIT = 500000;
  const RAW_CUT_NOTICE = pair('\n\n... (abgeschnitten bei 500 KB)', '\n\n... (cut at 500 KB)');
  const NO_NOTICE = pair('', '');
  // Work between two looks at the clock: a node costs 1, each member or element it pushes 1.
  // A few thousand units take well under a millisecond, so a slice overruns by little.
  const CLOCK_EVERY = 4096;

  const now = typeof performance !== 'undefined' && typeof performance.now === 'function'
    ? () => performance.now()
    : () => Date.now();

  // Drives a walk as a slice-scheduler job: each slice steps it to the slice's end.
  function asJob(walk) {
    return function* job(slice) {
      while (!walk.step(now() + slice.timeLeft())) yield walk.progress;
      return walk.result;
    };
  }

  // ---------------------------------------------------------------------------------------
  // Statistics

  // Kinds as tally slots; containers first, so `slot <= ARRAY` means "has members".
  const OBJECT = 0;
  const ARRAY = 1;
  const STRING = 2;
  const NUMBER = 3;
  const BOOLEAN = 4;
  const NULL = 5;
  const OTHER = 6; // not a JSON value; never in a document

  function slotOf(value) {
    if (value === null) return NULL;
    const type = typeof value;
    if (type === 'object') return Array.isArray(value) ? ARRAY : isRawJSON(value) ? NUMBER : OBJECT;
    if (type === 'string') return STRING;
    if (type === 'number') return NUMBER;
    return type === 'boolean' ? BOOLEAN : OTHER;
  }

  // Explicit stacks of containers and their depths; children are pushed in order and taken
  // from the top, so a container's last child is visited first, and that order of objects
  // decides which key is counted first. Scalars are counted as their container is taken and
  // never touch the stack. Keys are tallied through an index into parallel lists.
  class StatisticsWalk {
    constructor(data, total) {
      this.values = [];
      this.depths = [];
      this.counts = [0, 0, 0, 0, 0, 0, 0];
      this.maxDepth = 0;
      this.keyIndex = new Map();
      this.keyNames = [];
      this.keyTally = [];
      this.visited = 0;
      this.total = total > 0 ? total : 0;
      // Without a total, progress follows the root's children still waiting at the stack's
      // bottom (they are taken last to first).
      this.rootChildren = -1;
      this.rootLeft = 0;
      this.pushing = null; // a long array whose elements are being filed
      this.pushDepth = 0;
      this.pushed = 0;
      this.result = null;
      if (data !== undefined) {
        const slot = slotOf(data);
        this.counts[slot]++;
        this.visited = 1;
        if (slot <= ARRAY) {
          this.values.push(data);
          this.depths.push(0);
        }
      }
    }

    get progress() {
      if (this.result !== null) return 1;
      if (this.total > 0) return Math.min(1, this.visited / this.total);
      if (this.pushing !== null) return 0;
      return this.rootChildren > 0 ? 1 - this.rootLeft / this.rootChildren : 0;
    }

    // Files the elements of the long array from where the last slice stopped; false when the
    // deadline came first.
    pushOn(deadline) {
      const array = this.pushing;
      const depth = this.pushDepth;
      const { values, depths, counts } = this;
      let i = this.pushed;
      while (i < array.length) {
        const end = Math.min(array.length, i + CLOCK_EVERY);
        for (; i < end; i++) {
          const child = array[i];
          const slot = slotOf(child);
          counts[slot]++;
          if (slot <= ARRAY) {
            values.push(child);
            depths.push(depth);
          }
        }
        this.visited += CLOCK_EVERY;
        if (i < array.length && now() >= deadline) {
          this.pushed = i;
          return false;
        }
      }
      this.visited += array.length - i;
      this.pushing = null;
      if (this.rootChildren < 0) {
        this.rootChildren = values.length;
        this.rootLeft = values.length;
      }
      return true;
    }

    step(deadline = Infinity) {
      if (this.result !== null) return true;
      if (this.pushing !== null && !this.pushOn(deadline)) return false;
      const { values, depths, counts, keyIndex, keyNames, keyTally } = this;
      let maxDepth = this.maxDepth;
      let visited = this.visited;
      let rootLeft = this.rootLeft;
      let work = 0;
      const timed = deadline !== Infinity;
      let sp = values.length;
      while (sp > 0) {
        if (timed && work >= CLOCK_EVERY) {
          work = 0;
          if (now() >= deadline) break;
        }
        sp--;
        if (sp < rootLeft) rootLeft = sp;
        const value = values.pop();
        const depth = depths.pop();
        if (depth > maxDepth) maxDepth = depth;
        const next = depth + 1;
        work++;
        if (Array.isArray(value)) {
          const n = value.length;
          if (n === 0) continue;
          if (next > maxDepth) maxDepth = next;
          if (timed && n > CLOCK_EVERY) {
            // A long array is filed over as many slices as it needs.
            this.pushing = value;
            this.pushDepth = next;
            this.pushed = 0;
            break;
          }
          for (let i = 0; i < n; i++) {
            const child = value[i];
            const slot = slotOf(child);
            counts[slot]++;
            if (slot <= ARRAY) {
              values.push(child);
              depths.push(next);
              sp++;
            }
          }
          visited += n;
          work += n;
        } else {
          let j = 0;
          for (const key in value) {
            const at = keyIndex.get(key);
            if (at === undefined) {
              keyIndex.set(key, keyNames.length);
              keyNames.push(key);
              keyTally.push(1);
            } else {
              keyTally[at]++;
            }
            j++;
            const child = value[key];
            const slot = slotOf(child);
            counts[slot]++;
            if (slot <= ARRAY) {
              values.push(child);
              depths.push(next);
              sp++;
            }
          }
          if (j > 0 && next > maxDepth) maxDepth = next;
          visited += j;
          work += j;
        }
        if (this.rootChildren < 0) {
          this.rootChildren = sp;
          rootLeft = sp;
        }
      }
      this.maxDepth = maxDepth;
      this.visited = visited;
      this.rootLeft = rootLeft;
      if (this.pushing !== null) return this.step(deadline);
      if (sp > 0) return false;
      const keyCounts = new Map();
      for (let i = 0; i < keyNames.length; i++) keyCounts.set(keyNames[i], keyTally[i]);
      this.result = {
        objects: counts[OBJECT],
        arrays: counts[ARRAY],
        strings: counts[STRING],
        numbers: counts[NUMBER],
        booleans: counts[BOOLEAN],
        nulls: counts[NULL],
        maxDepth,
        uniqueKeys: new Set(keyNames),
        keyCounts,
      };
      return true;
    }
  }

  // `options.total`: the document's node count when known, for an even progress figure.
  function createStatisticsWalk(data, options = {}) {
    return new StatisticsWalk(data, options.total);
  }

  function computeStatistics(data) {
    const walk = new StatisticsWalk(data, 0);
    walk.step();
    return walk.result;
  }

  function statisticsJob(data, options) {
    return asJob(createStatisticsWalk(data, options));
  }

  function totalNodes(stats) {
    return stats.objects + stats.arrays + stats.strings + stats.numbers + stats.booleans + stats.nulls;
  }

  // The keys with the highest counts, highest first; equal counts keep the first-counted order.
  function topKeys(stats, limit = TOP_KEYS) {
    const list = [];
    for (const [key, count] of stats.keyCounts) list.push({ key, count });
    list.sort((a, b) => b.count - a.count); // stable: ties stay in first-counted order
    return list.slice(0, limit);
  }

  const STAT_BARS = Object.freeze([
    ['objects', pair('Objekte', 'Objects'), '#569cd6'],
    ['arrays', pair('Arrays', 'Arrays'), '#c586c0'],
    ['strings', pair('Strings', 'Strings'), '#ce9178'],
    ['numbers', pair('Zahlen', 'Numbers'), '#b5cea8'],
    ['booleans', pair('Booleans', 'Booleans'), '#dcdcaa'],
    ['nulls', pair('Null', 'Null'), '#6a9955'],
  ].map(([field, label, colour]) => Object.freeze({ field, label, colour })));

  // One bar per type in display order: its width is the count against the largest count.
  function statisticsBars(stats) {
    let largest = 0;
    for (const bar of STAT_BARS) largest = Math.max(largest, stats[bar.field]);
    return STAT_BARS.map((bar) => ({
      field: bar.field,
      label: bar.label,
      colour: bar.colour,
      id: 'stats-bar-' + bar.label.de.toLowerCase(),
      count: stats[bar.field],
      percent: largest === 0 ? 0 : (stats[bar.field] / largest) * 100,
    }));
  }

  // ---------------------------------------------------------------------------------------
  // Duplicates

  // A record's fingerprint: its compact JSON text with every object's members in code-unit
  // order, so the same record written with its keys in another order is the same record.
  // Exact numbers stand as their token text. Building stops as soon as the text reaches
  // `limit`: the answer is then null (too long to compare), and a huge record costs no more
  // than `limit` characters of work. Explicit stack, so deep records are safe.
  function fingerprint(value, limit = FINGERPRINT_LIMIT) {
    let out = '';
    let length = 0;
    const frames = []; // { node, keys (null for an array), index }
    let pending = value; // the next value to write
    for (;;) {
      if (pending !== undefined) {
        const node = pending;
        pending = undefined;
        let text;
        if (node === null) text = 'null';
        else if (typeof node === 'string') {
          if (node.length + 2 >= limit - length) return null;
          text = JSON.stringify(node);
        } else if (typeof node !== 'object') text = JSON.stringify(node);
        else if (isRawJSON(node)) text = node.rawJSON;
        else if (Array.isArray(node)) {
          text = '[';
          frames.push({ node, keys: null, index: 0 });
        } else {
          text = '{';
          frames.push({ node, keys: Object.keys(node).sort(), index: 0 });
        }
        if (text === undefined) text = 'null'; // not a JSON value; cannot occur in a document
        out += text;
        length += text.length;
        if (length >= limit) return null;
      }
      const top = frames[frames.length - 1];
      if (top === undefined) break;
      const count = top.keys === null ? top.node.length : top.keys.length;
      if (top.index >= count) {
        frames.pop();
        out += top.keys === null ? ']' : '}';
        length++;
        if (length >= limit) return null;
        continue;
      }
      let head = top.index > 0 ? ',' : '';
      if (top.keys === null) {
        pending = top.node[top.index];
      } else {
        const key = top.keys[top.index];
        if (key.length + 3 >= limit - length) return null;
        head += JSON.stringify(key) + ':';
        pending = top.node[key];
      }
      top.index++;
      if (head !== '') {
        out += head;
        length += head.length;
        if (length >= limit) return null;
      }
    }
    return out;
  }

  // Walk with a stack of (value, parent path, key), taking from the top while fewer than
  // DUPLICATE_CONTAINERS containers were taken; a path is built only for a container that is
  // taken. An array fingerprints each element that is an object and files the element's path
  // under it. The array being filed is kept in fields, so a slice can end inside a long one.
  class DuplicatesWalk {
    constructor(data) {
      this.values = [];
      this.parents = [];
      this.keys = [];
      if (data !== undefined) {
        this.values.push(data);
        this.parents.push(null);
        this.keys.push(null);
      }
      this.taken = 0;
      // fingerprint → { paths, first, order }, spread over several maps: one map of a million
      // texts would stop the page for a long rehash each time it grows.
      this.groups = Array.from({ length: GROUP_MAPS }, () => new Map());
      this.found = 0;
      this.array = null; // the array being filed
      this.arrayPath = '';
      this.index = 0;
      this.limitReached = false;
      this.leadArray = null; // the first array longer than one unit of work
      this.shown = 0;
      this.result = null;
    }

    // The share of containers taken, or, while the first long array is filed, the share of
    // its elements: a document that is one long array of records does nearly all its work
    // there, as a single container. Never falls back.
    get progress() {
      if (this.result !== null) return 1;
      let share = this.taken / DUPLICATE_CONTAINERS;
      if (this.array !== null && this.array === this.leadArray) share = Math.max(share, this.index / this.array.length);
      this.shown = Math.min(0.99, Math.max(this.shown, share));
      return this.shown;
    }

    step(deadline = Infinity) {
      if (this.result !== null) return true;
      const timed = deadline !== Infinity;
      let work = 0;
      for (;;) {
        if (timed && work >= CLOCK_EVERY) {
          work = 0;
          if (now() >= deadline) return false;
        }
        if (this.array !== null) {
          work += this.fileElements(timed ? CLOCK_EVERY : Infinity);
          continue;
        }
        const sp = this.values.length;
        if (sp === 0 || this.taken >= DUPLICATE_CONTAINERS) break;
        const value = this.values.pop();
        const parent = this.parents.pop();
        const key = this.keys.pop();
        work++;
        if (!JsonCore.isContainer(value)) continue;
        this.taken++;
        const path = parent === null ? 'root' : JsonCore.appendPath(parent, key);
        if (Array.isArray(value)) {
          if (this.leadArray === null && value.length > CLOCK_EVERY) this.leadArray = value;
          this.array = value;
          this.arrayPath = path;
          this.index = 0;
        } else {
          for (const name in value) {
            this.values.push(value[name]);
            this.parents.push(path);
            this.keys.push(name);
            work++;
          }
        }
      }
      this.limitReached = this.values.some(JsonCore.isContainer);
      this.finish();
      return true;
    }

    // Files up to `budget` elements of the current array; answers the work done.
    fileElements(budget) {
      const array = this.array;
      const path = this.arrayPath;
      const groups = this.groups;
      let i = this.index;
      let work = 0;
      while (i < array.length && work < budget) {
        const element = array[i];
        if (kindOf(element) === 'object') {
          const print = fingerprint(element);
          work += print === null ? FINGERPRINT_LIMIT >> 4 : 1 + (print.length >> 4);
          if (print !== null) {
            const elementPath = JsonCore.appendPath(path, i);
            const map = groups[(print.length ^ print.charCodeAt(print.length >> 1)) & (GROUP_MAPS - 1)];
            const group = map.get(print);
            if (group === undefined) map.set(print, { paths: [elementPath], first: element, order: this.found++ });
            else group.paths.push(elementPath);
          }
        } else {
          work++;
        }
        this.values.push(element);
        this.parents.push(path);
        this.keys.push(i);
        i++;
      }
      this.index = i;
      if (i >= array.length) this.array = null;
      return work;
    }

    finish() {
      const found = [];
      for (const map of this.groups) for (const group of map.values()) if (group.paths.length >= 2) found.push(group);
      found.sort((a, b) => b.paths.length - a.paths.length || a.order - b.order);
      const groups = found.slice(0, DUPLICATE_GROUPS).map((group) => ({
        preview: preview(JSON.stringify(group.first)),
        paths: group.paths,
        count: group.paths.length,
      }));
      this.result = {
        groups,
        groupCount: found.length,
        containers: this.taken,
        limitReached: this.limitReached,
      };
      this.groups = null;
      this.values = this.parents = this.keys = null;
    }
  }

  // The group's first record as it stands in the document, cut for one line.
  function preview(text) {
    return text.length > PREVIEW_LENGTH ? text.slice(0, PREVIEW_LENGTH) + '…' : text;
  }

  function createDuplicatesWalk(data) {
    return new DuplicatesWalk(data);
  }

  function findDuplicates(data) {
    const walk = new DuplicatesWalk(data);
    walk.step();
    return walk.result;
  }

  function duplicatesJob(data) {
    return asJob(createDuplicatesWalk(data));
  }

  // What a duplicate search found, in one line: the groups shown of all found, and where the
  // container limit ended the search before the end of the document.
  function duplicatesSummary(result, language = 'de') {
    const german = language !== 'en';
    const shown = result.groups.length;
    const total = result.groupCount;
    let text;
    if (total === 0) text = german ? 'Keine Duplikate gefunden.' : 'No duplicates found.';
    else if (total > shown) text = german ? `${shown} von ${total} Duplikat-Gruppen gezeigt` : `Showing ${shown} of ${total} duplicate groups`;
    else text = german ? `${total} Duplikat-Gruppen gefunden` : `${total} duplicate groups found`;
    if (result.limitReached) {
      text += german ? ` (Suche nach ${DUPLICATE_CONTAINERS} Containern beendet)` : ` (search stopped after ${DUPLICATE_CONTAINERS} containers)`;
    }
    return text;
  }

  // ---------------------------------------------------------------------------------------
  // Schema

  function inferSchema(value, depth = 0) {
    if (depth > SCHEMA_DEPTH) return { type: '...' };
    const kind = kindOf(value);
    if (kind === 'array') {
      if (value.length === 0) return { type: 'array', items: { type: 'any' } };
      const sample = [];
      const n = Math.min(value.length, SCHEMA_SAMPLE);
      for (let i = 0; i < n; i++) sample.push(inferSchema(value[i], depth + 1));
      const schema = { type: 'array', items: mergeSchemas(sample), count: value.length };
      if (n < value.length) schema.sampled = true; // the items are those of the first elements
      return schema;
    }
    if (kind === 'object') {
      const properties = new Map();
      let keyCount = 0;
      for (const key of Object.keys(value)) {
        properties.set(key, inferSchema(value[key], depth + 1));
        keyCount++;
      }
      return { type: 'object', properties, keyCount };
    }
    return { type: kind };
  }

  // The type names a node stands for: a union lists its own.
  const typeNames = (node) => (node.type === 'mixed' ? node.types : [node.type]);

  // One node describing every node of `list`. Nodes of one type merge member by member; nodes
  // of several types (unions among them) become one union of every name, in first-seen order.
  function mergeSchemas(list) {
    if (list.length === 0) return { type: 'any' };
    const type = list[0].type;
    let same = true;
    for (let i = 1; i < list.length && same; i++) same = list[i].type === type;
    if (!same || type === 'mixed') {
      const types = [];
      for (const node of list) for (const name of typeNames(node)) if (!types.includes(name)) types.push(name);
      return types.length === 1 ? { type: types[0] } : { type: 'mixed', types };
    }
    if (type === 'object') {
      const members = new Map(); // name → schemas of the nodes that have it
      for (const node of list) {
        for (const [name, schema] of node.properties) {
          const seen = members.get(name);
          if (seen === undefined) members.set(name, [schema]);
          else seen.push(schema);
        }
      }
      const properties = new Map();
      for (const [name, schemas] of members) {
        properties.set(name, { ...mergeSchemas(schemas), required: schemas.length === list.length });
      }
      return { type: 'object', properties };
    }
    if (type === 'array') {
      const merged = { type: 'array', items: mergeSchemas(list.map((node) => node.items)) };
      if (list.some((node) => node.sampled)) merged.sampled = true;
      return merged;
    }
    return list[0];
  }

  const badge = (type, text = type) => ({ text, cls: 'schema-type-' + type });
  const plain = (text) => ({ text, cls: '' });

  function typeBadge(schema) {
    if (schema.type === 'mixed') return badge('mixed', schema.types.join(' | '));
    return badge(schema.type);
  }

  // The note of an array whose schema was read from its first elements only.
  function sampleNote(language) {
    return language === 'en' ? ` — from the first ${SCHEMA_SAMPLE} records` : ` — aus den ersten ${SCHEMA_SAMPLE} Datensätzen`;
  }

  // The schema tree as lines of segments; each line starts with its indentation text. An array
  // longer than the sample says that its items were read from its first elements.
  function schemaLines(schema, indent = '', lines = [], language = 'de') {
    if (!schema) {
      lines.push([plain(indent), badge('null', 'any')]);
      return lines;
    }
    if (schema.type === 'object') {
      const members = schema.properties ? [...schema.properties] : [];
      if (members.length === 0) {
        lines.push([plain(indent), badge('object'), plain(' {}')]);
        return lines;
      }
      const head = [plain(indent), badge('object'), plain(' {')];
      if (schema.keyCount !== undefined) head.push(plain(' (' + schema.keyCount + ' keys)'));
      lines.push(head);
      const shown = Math.min(members.length, SCHEMA_MEMBERS);
      for (let i = 0; i < shown; i++) {
        const [name, member] = members[i];
        const line = [plain(indent + '  '), { text: JSON.stringify(name), cls: 'schema-key' }];
        line.push(member.required === false
          ? { text: ' ?', cls: 'schema-optional' }
          : { text: ' *', cls: 'schema-required' });
        line.push(plain(': '));
        if (member.type === 'object' || member.type === 'array') {
          lines.push(line);
          schemaLines(member, indent + '    ', lines, language);
        } else {
          line.push(typeBadge(member));
          lines.push(line);
        }
      }
      if (members.length > SCHEMA_MEMBERS) {
        const more = members.length - SCHEMA_MEMBERS;
        lines.push([plain(indent + '  ' + (language === 'en' ? `... and ${more} more keys` : `... und ${more} weitere Keys`))]);
      }
      lines.push([plain(indent + '}')]);
      return lines;
    }
    if (schema.type === 'array') {
      let text = ' [';
      if (schema.count) text += ' (' + schema.count + ' items)';
      const line = [plain(indent), badge('array'), plain(text + ']')];
      if (schema.sampled) line.push({ text: sampleNote(language), cls: 'schema-sample' });
      lines.push(line);
      return schemaLines(schema.items, indent + '  ', lines, language);
    }
    lines.push([plain(indent), typeBadge(schema)]);
    return lines;
  }

  // ---------------------------------------------------------------------------------------
  // Raw view

  // JSON.stringify's gap: a number gives that many spaces, a text its first ten characters.
  const isHighSurrogate = (unit) => unit >= 0xd800 && unit <= 0xdbff;

  function gapOf(indent) {
    if (typeof indent === 'number') return ' '.repeat(Math.max(0, Math.min(10, Math.floor(indent))));
    return typeof indent === 'string' ? indent.slice(0, 10) : '';
  }

  // The first `limit` characters of JSON.stringify(value, null, indent), exact numbers as
  // their tokens, built only as far as needed: the walk stops as soon as more than `limit`
  // characters exist, and a long string is escaped only up to the cut. `truncated` tells
  // whether the whole text is longer than `limit`.
  function serializeBounded(value, indent = '  ', limit = RAW_LIMIT) {
    const gap = gapOf(indent);
    const colon = gap === '' ? ':' : ': ';
    const indents = [''];
    const indentAt = (depth) => {
      while (indents.length <= depth) indents.push(indents[indents.length - 1] + gap);
      return indents[depth];
    };
    const parts = [];
    let length = 0;
    const full = () => length > limit;
    const emit = (text) => {
      parts.push(text);
      length += text.length;
    };
    // A string literal, escaped only as far as the cut needs: JSON.stringify of a prefix is
    // a prefix of the whole literal as long as no surrogate pair is split.
    const emitString = (text) => {
      const room = limit + 1 - length;
      if (text.length + 2 <= room) {
        emit(JSON.stringify(text));
        return;
      }
      let cut = room;
      while (cut < text.length && isHighSurrogate(text.charCodeAt(cut - 1))) cut++;
      const literal = JSON.stringify(text.slice(0, cut));
      emit(literal.slice(0, -1));
    };
    // Writes a scalar, or opens a container; answers false for a value JSON leaves out.
    const frames = [];
    const open = (node, depth) => {
      if (node === null) emit('null');
      else if (typeof node === 'string') emitString(node);
      else if (typeof node === 'number') emit(Number.isFinite(node) ? String(node) : 'null');
      else if (typeof node === 'boolean') emit(node ? 'true' : 'false');
      else if (typeof node === 'object') {
        if (isRawJSON(node)) emit(node.rawJSON);
        else if (Array.isArray(node)) {
          emit('[');
          frames.push({ node, keys: null, index: 0, depth, wrote: false });
        } else {
          emit('{');
          frames.push({ node, keys: Object.keys(node), index: 0, depth, wrote: false });
        }
      } else return false;
      return true;
    };
    if (value !== undefined) open(value, 0);
    while (frames.length > 0 && !full()) {
      const top = frames[frames.length - 1];
      const count = top.keys === null ? top.node.length : top.keys.length;
      if (top.index >= count) {
        frames.pop();
        const close = top.keys === null ? ']' : '}';
        emit(top.wrote && gap !== '' ? '\n' + indentAt(top.depth) + close : close);
        continue;
      }
      const i = top.index++;
      const lead = (top.wrote ? ',' : '') + (gap !== '' ? '\n' + indentAt(top.depth + 1) : '');
      if (top.keys === null) {
        emit(lead);
        const element = top.node[i];
        if (!open(element, top.depth + 1)) emit('null');
      } else {
        const key = top.keys[i];
        const member = top.node[key];
        const kind = typeof member;
        if (member === undefined || kind === 'function' || kind === 'symbol') continue;
        emit(lead);
        emitString(key);
        if (!full()) {
          emit(colon);
          open(member, top.depth + 1);
        }
      }
      top.wrote = true;
    }
    const text = parts.join('');
    return { text: text.length > limit ? text.slice(0, limit) : text, truncated: full() };
  }

  // What the raw view shows: the target's text with the document's indent, cut at a token
  // boundary at or before RAW_LIMIT (rawCut) and without white space at the cut; `notice` is
  // the line the view appends after a cut text, in both languages (empty when nothing was cut).
  function rawView(value, indent = '  ') {
    // One character beyond the limit tells whether the token at the limit goes on.
    const head = serializeBounded(value, indent, RAW_LIMIT + 1);
    if (!head.truncated && head.text.length <= RAW_LIMIT) return { text: head.text, truncated: false, notice: NO_NOTICE };
    let cut = rawCut(head.text, RAW_LIMIT);
    while (cut > 0 && isSpace(head.text.charCodeAt(cut - 1))) cut--;
    return { text: head.text.slice(0, cut), truncated: true, notice: RAW_CUT_NOTICE };
  }

  // Where a JSON text may be cut at or before `limit` so that every token before the cut is
  // coloured as it is in the whole text: a number, true, false or null is never split, and a
  // member name goes with its colon (alone it would read as a string value). A string value
  // longer than what is left is cut inside, never within an escape or a surrogate pair, so
  // its beginning shows, still coloured as a string. `text` holds more than `limit`
  // characters of the whole text (at least one beyond the cut decides whether a token goes
  // on).
  function rawCut(text, limit) {
    if (text.length <= limit) return text.length;
    const containers = []; // 'o' or 'a', innermost last
    let expectKey = false; // the next string in this object is a member name
    let i = 0;
    while (i < limit) {
      const c = text.charCodeAt(i);
      if (c === QUOTE) {
        const end = stringEnd(text, i);
        if (expectKey) {
          let colon = end;
          while (colon < text.length && isSpace(text.charCodeAt(colon))) colon++;
          if (colon + 1 > limit) return i;
          i = colon + 1;
          expectKey = false;
          continue;
        }
        if (end > limit) return stringCut(text, i, limit);
        i = end;
        continue;
      }
      if (c === 45 || isDigit(c)) {
        NUMBER_TOKEN.lastIndex = i;
        const m = NUMBER_TOKEN.exec(text);
        const end = m === null ? i + 1 : i + m[0].length;
        if (end > limit) return i;
        i = end;
        continue;
      }
      if (c === 116 || c === 102 || c === 110) {
        const rest = text.slice(i, i + 5);
        const word = WORDS.find(([w]) => rest.startsWith(w) || w.startsWith(rest));
        if (word) {
          if (i + word[0].length > limit || !rest.startsWith(word[0])) return i;
          i += word[0].length;
          continue;
        }
      }
      if (c === 123) {
        containers.push('o');
        expectKey = true;
      } else if (c === 91) {
        containers.push('a');
        expectKey = false;
      } else if (c === 125 || c === 93) {
        containers.pop();
        expectKey = false;
      } else if (c === 44) {
        expectKey = containers[containers.length - 1] === 'o';
      }
      i++;
    }
    return limit;
  }

  // A cut inside the string literal opening at `start`: at `limit`, or before an escape or a
  // surrogate pair the limit would split.
  function stringCut(text, start, limit) {
    let at = start + 1;
    while (at < limit) {
      const c = text.charCodeAt(at);
      const width = c === BACKSLASH ? (text.charCodeAt(at + 1) === 117 ? 6 : 2) : isHighSurrogate(c) ? 2 : 1;
      if (at + width > limit) return at;
      at += width;
    }
    return limit;
  }

  const QUOTE = 34;
  const BACKSLASH = 92;
  const isDigit = (c) => c >= 48 && c <= 57;
  const isSpace = (c) => c === 32 || c === 9 || c === 10 || c === 13;
  const NUMBER_TOKEN = /-?\d+(?:\.\d+)?(?:[eE][+-]?\d+)?/y;
  const WORDS = [['true', 'json-boolean'], ['false', 'json-boolean'], ['null', 'json-null']];

  // End of the string literal opening at `start` (behind its closing quote), or the text's
  // end for a literal the cut left open.
  function stringEnd(text, start) {
    let at = start + 1;
    for (;;) {
      const quote = text.indexOf('"', at);
      if (quote < 0) return text.length;
      let slashes = 0;
      for (let k = quote - 1; k > start && text.charCodeAt(k) === BACKSLASH; k--) slashes++;
      if (slashes % 2 === 0) return quote + 1;
      at = quote + 1;
    }
  }

  // The colouring of a JSON text as segments: each token classified once, member names and
  // their colons apart from other strings; commas, white space and anything unexpected stay
  // unstyled. The text may end anywhere (a cut view): an open string runs to the end.
  function highlightSegments(text) {
    const segments = [];
    let plainFrom = 0;
    const push = (from, to, cls) => {
      if (from > plainFrom) segments.push({ text: text.slice(plainFrom, from), cls: '' });
      segments.push({ text: text.slice(from, to), cls });
      plainFrom = to;
    };
    let i = 0;
    const n = text.length;
    while (i < n) {
      const c = text.charCodeAt(i);
      if (c === QUOTE) {
        const end = stringEnd(text, i);
        let j = end;
        while (j < n && isSpace(text.charCodeAt(j))) j++;
        if (j < n && text.charCodeAt(j) === 58) {
          push(i, end, 'json-key');
          push(j, j + 1, 'json-colon');
          i = j + 1;
        } else {
          push(i, end, 'json-string');
          i = end;
        }
        continue;
      }
      if (c === 123 || c === 125 || c === 91 || c === 93) {
        push(i, i + 1, 'json-bracket');
        i++;
        continue;
      }
      if (c === 45 || isDigit(c)) {
        NUMBER_TOKEN.lastIndex = i;
        const m = NUMBER_TOKEN.exec(text);
        if (m !== null) {
          push(i, i + m[0].length, 'json-number');
          i += m[0].length;
          continue;
        }
      }
      if (c === 116 || c === 102 || c === 110) {
        const word = WORDS.find(([w]) => text.startsWith(w, i));
        if (word) {
          push(i, i + word[0].length, word[1]);
          i += word[0].length;
          continue;
        }
      }
      i++;
    }
    if (n > plainFrom) segments.push({ text: text.slice(plainFrom), cls: '' });
    return segments;
  }

  return Object.freeze({
    TOP_KEYS, DUPLICATE_CONTAINERS, FINGERPRINT_LIMIT, DUPLICATE_GROUPS, PREVIEW_LENGTH,
    SCHEMA_DEPTH, SCHEMA_SAMPLE, SCHEMA_MEMBERS, RAW_LIMIT, RAW_CUT_NOTICE, STAT_BARS,
    computeStatistics, createStatisticsWalk, statisticsJob, totalNodes, topKeys, statisticsBars,
    fingerprint, findDuplicates, createDuplicatesWalk, duplicatesJob, duplicatesSummary,
    inferSchema, mergeSchemas, schemaLines,
    serializeBounded, rawView, rawCut, highlightSegments,
  });
})();

export default InspectCore;
