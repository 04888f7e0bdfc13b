// The peer ocrd/bench/peer_bench.py measures readlet-ocrd beside: Guten OCR
// for Node, called through its public API as a user's program calls it. It
// reads the pictures LIST names (one path a line) one at a time in this one
// process, with the models loaded once and one warm-up detection first, and
// writes OUT: a JSON array of {file, ms, lines}, `ms` the time from the call
// on the file to its lines, `lines` their texts in the order it returns them.
//
//     node guten.mjs PEER_DIR LIST OUT    (PEER_DIR: what scripts/ocrd-deps --peer prints)
import { readFileSync, writeFileSync } from 'node:fs'
import { createRequire } from 'node:module'
import { pathToFileURL } from 'node:url'

const [peerDir, list, out] = process.argv.slice(2)
// The peer is installed in the cache, not beside this file.
const peerEntry = createRequire(`${peerDir}/package.json`).resolve('@gutenye/ocr-node')
const { default: Ocr } = await import(pathToFileURL(peerEntry).href)

const files = readFileSync(list, 'utf8').split('\n').filter(Boolean)
const ocr = await Ocr.create()
await ocr.detect(files[0])
const results = []
for (const file of files) {
  const start = performance.now()
  const lines = await ocr.detect(file)
  results.push({ file, ms: performance.now() - start, lines: lines.map((line) => line.text) })
}
writeFileSync(out, JSON.stringify(results))
