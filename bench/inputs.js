// Generated benchmark inputs, made once in a folder (the first command-line argument, else
// /tmp/lumora-bench) and kept for later runs. Each is written under another name first, so
// a cut-off run leaves no half file.
'use strict';
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

function inputFolder() {
  const dir = process.argv[2] || '/tmp/lumora-bench';
  fs.mkdirSync(dir, { recursive: true });
  return dir;
}

// `write(partPath)` makes the file when it is missing; answers the path.
function generated(file, write) {
  if (!fs.existsSync(file)) {
    write(file + '.part');
    fs.renameSync(file + '.part', file);
  }
  return file;
}

// Output of one of the generator scripts beside this file.
function fromScript(file, script, ...args) {
  return generated(file, (out) => execFileSync('node', [path.join(__dirname, script), out, ...args]));
}

// gen-records.mjs records (their numbers all pass the UI's lossless check); 800,000 of them
// are the document most benchmarks share.
function records(dir, count = 800000) {
  const name = count === 800000 ? 'records.json' : `records-${count}.json`;
  return fromScript(path.join(dir, name), 'gen-records.mjs', String(count));
}

// The same records, each with an 18-digit id a double cannot hold.
function recordsWithLongIds(dir, count = 700000) {
  return fromScript(path.join(dir, `records-long-ids-${count}.json`), 'gen-records.mjs', String(count), 'long-ids');
}

// The second side of the join and comparison benchmarks, made from `count` records.
function joinRight(dir, count) {
  const left = records(dir, count);
  return fromScript(path.join(dir, `join-right-${count}.json`), 'gen-join-right.mjs', left, String(count));
}

module.exports = { inputFolder, generated, fromScript, records, recordsWithLongIds, joinRight };
