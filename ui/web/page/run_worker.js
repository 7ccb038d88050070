// SPDX-License-Identifier: MIT
// The run's worker: its own instance of the page's module, the one the
// page's probe picked. It reads the chosen file in slices, the next ones
// while the module transforms the last, and writes each slice's output to
// the picked file or to a blob part of the download, telling the page the
// units done after each slice. The page's thread keeps the form and its
// rules; nothing here touches them.
'use strict';

let M = null;
let loaded = null;
const kReadsAhead = 4;

// A read of a slice that gives nothing for this long is taken as stalled
// (see readSlice); a test makes the next read stall and shortens the wait.
const kStalled = Symbol('stalled');
let stallMs = 5000;
let stallNextRead = false;
// A test makes the read of the slice of this index fail, once.
let failReadAt = -1;
function stalled(read) {
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve({ done: kStalled }), stallMs);
    read.then(() => clearTimeout(timer), () => clearTimeout(timer));
  });
}

function describe(error) {
  if (error && error.name && error.message) return `${error.name}: ${error.message}`;
  return String(error);
}

// The output: the picked file, written as the run goes; else a file of the
// page's own storage written straight from the module's memory, whose file
// the page offers as the download (on disk, in neither the page's memory
// nor the browser's); else blob parts that the browser keeps out of the
// page's memory, joined into one blob at the end. Each says which it is.
async function openSink(handle) {
  if (handle) {
    const writable = await handle.createWritable();
    return {
      kind: 'picked',
      write: (view) => writable.write(view),
      close: async (ok) => { if (ok) await writable.close(); else await writable.abort(); return null; },
    };
  }
  try {
    return await openStorageSink();
  } catch (error) {
    // No storage of the page's own (or no room): blob parts.
  }
  const parts = [];
  return {
    kind: 'blob',
    // The blob takes its copy of the bytes at once, straight from the
    // module's memory.
    write: async (view) => { parts.push(new Blob([view])); },
    close: async (ok) => (ok ? new Blob(parts, { type: 'application/octet-stream' }) : null),
  };
}

// A run's output in the page's storage under a name of its own: the last
// run's file stays while its download may still be read; older ones, and
// any left by a crash, go once a run has ended (removeStale), not before
// it: removing a large file cost a whole run about 0.02 s
// (bench/web_bench.py).
let lastStored = null;
let storing = null;  // the file a run writes now, which a second run's start may open
async function outputFolder() {
  const root = await navigator.storage.getDirectory();
  return root.getDirectoryHandle('run-output', { create: true });
}
async function removeStale() {
  try {
    const folder = await outputFolder();
    const stale = [];
    for await (const name of folder.keys()) {
      if (name !== lastStored && name !== storing) stale.push(name);
    }
    for (const name of stale) await folder.removeEntry(name).catch(() => {});
  } catch (error) {
    // No storage of the page's own: nothing to remove.
  }
}
async function openStorageSink() {
  const folder = await outputFolder();
  const name = `${Date.now()}-${Math.random().toString(36).slice(2)}.bin`;
  storing = name;
  let file = null;
  let access = null;
  try {
    file = await folder.getFileHandle(name, { create: true });
    access = await file.createSyncAccessHandle();
  } catch (error) {
    storing = null;
    throw error;
  }
  let at = 0;
  return {
    kind: 'storage',
    write: async (view) => {
      const written = access.write(view, { at });
      at += written;
      if (written !== view.length) throw new DOMException('The page\'s storage is full.', 'QuotaExceededError');
    },
    close: async (ok) => {
      // Closed without a flush: the download reads the file at once, and
      // the flush's wait for the disk cost about a third of the writes'
      // time (bench/web_bench.py); a file left by a crash is removed at
      // the next run's end.
      access.close();
      storing = null;
      if (!ok) {
        await folder.removeEntry(name).catch(() => {});
        return null;
      }
      lastStored = name;
      return file.getFile();
    },
  };
}

let sink = null;

async function open(handle) {
  try {
    sink = await openSink(handle);
    postMessage({ type: 'opened' });
  } catch (error) {
    postMessage({ type: 'openFailed', reason: describe(error) });
  }
}

async function run({ file, words, settings, sliceBytes, mostOutput }) {
  const at = M._skv_worker_words() >> 2;
  M.HEAPU32.set(words, at);
  // The panel's settings, which the next begin takes in place of the words.
  if (settings) {
    const size = M.lengthBytesUTF8(settings) + 1;
    const text = M._malloc(size);
    M.stringToUTF8(settings, text, size);
    M._skv_worker_settings(text);
    M._free(text);
  }
  const slice = M._skv_worker_begin(M._skv_worker_words(), sliceBytes, mostOutput);
  let ok = true;
  let written = 0;
  // Seconds spent waiting for the reads, copying each slice into the
  // module, in the module and in the writes, for the benchmark.
  const spent = { read: 0, copy: 0, transform: 0, write: 0 };
  let mark = performance.now();
  const lap = (part) => {
    const now = performance.now();
    spent[part] += (now - mark) / 1000;
    mark = now;
  };
  // Reads go on kReadsAhead slices ahead: the browser reads a file several
  // times faster with reads side by side than one after another. Each read
  // fills a buffer that goes back to `spare` once its bytes are in the
  // module, so that a run of any length makes no garbage of its slices.
  const spare = [];
  const readSlice = async (from, to) => {
    let buffer = spare.pop() || new ArrayBuffer(slice);
    let reader = null;
    try {
      reader = file.slice(from, to).stream().getReader({ mode: 'byob' });
    } catch (error) {
      // A browser without byte streams from files: a new buffer a slice.
      return new Uint8Array(await file.slice(from, to).arrayBuffer());
    }
    let filled = 0;
    while (filled < to - from) {
      const read = stallNextRead ? new Promise(() => {})
        : reader.read(new Uint8Array(buffer, filled, buffer.byteLength - filled));
      stallNextRead = false;
      const { done, value } = await Promise.race([read, stalled(read)]);
      if (done === kStalled) {
        // A byte stream of a file was seen to stop for good in the middle
        // of a slice in Chromium 156, with other reads in flight: the slice
        // is read again whole. The stalled read holds the slice's buffer
        // and the bytes read into it so far.
        reader.cancel().catch(() => {});
        return new Uint8Array(await file.slice(from, to).arrayBuffer());
      }
      if (value) buffer = value.buffer;
      if (done) break;
      filled += value.byteLength;
    }
    return new Uint8Array(buffer, 0, filled);
  };
  const reads = [];
  let readFrom = 0;
  const readAhead = () => {
    while (reads.length < kReadsAhead && readFrom < file.size) {
      const piece = readSlice(readFrom, Math.min(file.size, readFrom + slice));
      piece.catch(() => {});  // seen where it is awaited
      reads.push(piece);
      readFrom += slice;
    }
  };
  // Writes the output the module holds; false, with the page told, when
  // the sink refuses it.
  const write = async (size) => {
    written += size;
    if (size === 0) return true;
    const ptr = M._skv_worker_output();
    try {
      await sink.write(M.HEAPU8.subarray(ptr, ptr + size));
      lap('write');
      return true;
    } catch (error) {
      postMessage({ type: 'failed', kind: 'write', reason: describe(error) });
      return false;
    }
  };
  readAhead();
  for (let from = 0; ok && from < file.size; from += slice) {
    let bytes;
    try {
      bytes = await reads.shift();
      lap('read');
      if (from / slice === failReadAt) {
        failReadAt = -1;
        throw new DOMException('The test made this read fail.', 'NotReadableError');
      }
    } catch (error) {
      postMessage({ type: 'failed', kind: 'read', reason: describe(error) });
      ok = false;
      break;
    }
    // The buffer first: making it may grow the memory, which replaces
    // M.HEAPU8.
    const length = bytes.length;
    const buffer = M._skv_worker_buffer(length);
    M.HEAPU8.set(bytes, buffer);
    if (bytes.buffer.byteLength === slice) spare.push(bytes.buffer);
    bytes = null;
    readAhead();
    lap('copy');
    const size = M._skv_worker_feed(length);
    lap('transform');
    ok = await write(size);
    postMessage({ type: 'progress', units: M._skv_worker_units() });
  }
  if (ok) {
    ok = await write(M._skv_worker_finish());
    postMessage({ type: 'progress', units: M._skv_worker_units() });
  }
  M._skv_worker_end();
  let blob = null;
  const closing = sink;
  sink = null;
  try {
    blob = await closing.close(ok);
  } catch (error) {
    postMessage({ type: 'failed', kind: 'write', reason: describe(error) });
    ok = false;
  }
  lap('write');
  postMessage({ type: 'done', ok, blob, written, spent, sink: closing.kind });
  if (closing.kind === 'storage') await removeStale();
}

onmessage = async (e) => {
  const message = e.data;
  if (message.type === 'load') {
    importScripts(message.script);
    loaded = createSkelvane({}).then((module) => { M = module; });
    await loaded;
    postMessage({ type: 'loaded', level: M.UTF8ToString(M._skv_kernel_level()) });
  } else if (message.type === 'open') {
    await loaded;
    await open(message.handle);
  } else if (message.type === 'run') {
    await loaded;
    try {
      await run(message);
    } catch (error) {
      // A sink left open is closed as failed: no output of a failed run
      // stays or is offered.
      if (sink) await sink.close(false).catch(() => {});
      sink = null;
      postMessage({ type: 'failed', kind: 'read', reason: describe(error) });
      postMessage({ type: 'done', ok: false, blob: null, written: 0 });
    }
  } else if (message.type === 'fill') {
    // For a test: the module's memory taken up to its last few kilobytes,
    // so that the next slice's buffer grows it.
    await loaded;
    const size = () => M.HEAPU8.buffer.byteLength;
    const start = size();
    const held = [];
    while (size() === start) held.push(M._malloc(65536));
    const grown = size();
    const rest = grown - (held[held.length - 1] + 65536) - 32768;
    if (rest > 0) held.push(M._malloc(rest));
    self.heldMemory = held;
    postMessage({ type: 'filled', sizes: [start, grown, size()] });
  } else if (message.type === 'stallNextRead') {
    // For a test: the next read of a slice never ends.
    stallNextRead = true;
    stallMs = message.ms;
    postMessage({ type: 'stalling' });
  } else if (message.type === 'failReadAt') {
    // For a test: the read of the slice of this index fails, once.
    failReadAt = message.slice;
    postMessage({ type: 'failing' });
  } else if (message.type === 'release') {
    const grown = M.HEAPU8.buffer.byteLength;
    for (const p of self.heldMemory || []) M._free(p);
    self.heldMemory = [];
    postMessage({ type: 'released', size: grown });
  }
};
