// Records of CJK, Hangul and Greek text with emoji, pretty-printed with two spaces, about
// `megabytes` MB in all: the text a save cannot hold as one string once it is large.
// Usage: node bench/gen-cjk.mjs OUT MEGABYTES
import { seededRandom, writeItems } from './gen-lib.mjs';

const [out, megabytes] = process.argv.slice(2);
const target = Number(megabytes) * 1e6;
const rnd = seededRandom(2901);
const words = ['東京都', '大阪府', '北海道', '天気予報', '한국어', '서울특별시', 'Ωμέγα', 'λόγος', '😀', '🎉', '🚀', '👍🏽', '中文字符', '日本語の文章'];
const pick = () => words[Math.floor(rnd() * words.length)];
const text = (n) => { let s = ''; for (let i = 0; i < n; i++) s += pick(); return s; };

function record(i) {
  const r = {
    id: i,
    name: text(3),
    city: pick(),
    note: text(8 + Math.floor(rnd() * 8)),
    tags: [pick(), pick(), text(2)],
    score: Math.round(rnd() * 1e6) / 100,
    active: rnd() < 0.5,
    meta: { created: '2026-01-0' + (1 + (i % 9)), by: text(2), ok: null },
  };
  // The item at the top level of the array: its lines one level in.
  return '  ' + JSON.stringify(r, null, 2).replaceAll('\n', '\n  ');
}

let sample = 0;
for (let i = 0; i < 1000; i++) sample += Buffer.byteLength(record(i)) + 2;
const count = Math.max(1, Math.round(target / (sample / 1000)));
writeItems(out, '[\n', count, record, ']');
