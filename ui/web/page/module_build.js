// SPDX-License-Identifier: MIT
// The module: the vector build where the browser passes the probe, else the
// portable one, and the line under the privacy note that says which.
import { $, describe } from './state.js';

// The module build the probe picked, and why the vector one was not.
export const build = { script: '', level: '', reason: '' };

// A module of one function that returns a 128-bit vector constant: where
// it does not validate, the vector build could not load at all.
const kVectorProbe = new Uint8Array([
  0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00,  // the header
  0x01, 0x05, 0x01, 0x60, 0x00, 0x01, 0x7b,  // a type: () -> v128
  0x03, 0x02, 0x01, 0x00,  // one function of it
  0x0a, 0x16, 0x01, 0x14, 0x00, 0xfd, 0x0c,  // its body: v128.const ...
  ...new Array(16).fill(0), 0x0b,  // ... 0, end
]);

// The module's script is a classic one: it defines the factory
// createSkelvane on the page's global object.
function loadScript(src) {
  return new Promise((resolve, reject) => {
    const script = document.createElement('script');
    script.src = src;
    script.onload = resolve;
    script.onerror = () => reject(new Error(`${src} did not load`));
    document.head.append(script);
  });
}

// The vector build where its instructions validate and its kernels agree
// with the portable code on the module's own check (skv_probe); else the
// portable build. `?module=portable` or `?module=simd` asks for one.
export async function loadModule() {
  const asked = new URLSearchParams(window.location.search).get('module');
  if (asked === 'portable') {
    build.reason = 'asked for';
  } else if (!WebAssembly.validate(kVectorProbe)) {
    build.reason = 'this browser has no 128-bit vector instructions';
  } else {
    try {
      await loadScript('skelvane-simd.js');
      const module = await globalThis.createSkelvane({});
      if (module._skv_probe() === 1 || asked === 'simd') {
        build.script = 'skelvane-simd.js';
        return module;
      }
      build.reason = 'its vector kernels failed the check';
    } catch (error) {
      build.reason = `the vector build did not start (${describe(error)})`;
    }
  }
  await loadScript('skelvane.js');
  build.script = 'skelvane.js';
  return globalThis.createSkelvane({});
}

export function showBuild() {
  const status = $('build-status');
  status.textContent = build.script === 'skelvane-simd.js'
    ? `Running the vector build (${build.level} kernels).`
    : `Running the portable build (${build.reason}).`;
  status.dataset.script = build.script;
}
