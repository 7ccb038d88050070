// SPDX-License-Identifier: MIT
// The panel "More settings" under the window: the command line's settings
// that the window does not have (a record format or fields, the bit, input
// and unit orders, sign padding, the input's byte range). The module holds
// them with the form's and checks both through the engine's checks: each
// change goes to the module, which sends back the panel's state and the
// first fault (setPanel), puts them into the address and the command line,
// and shows the peek of their run.
//   Alt+S  from the window to the panel and back; Escape in the panel
//          back to the window.
import { $, page, withString } from './state.js';
import { chosenInput } from './files.js';

// The panel's settings by their address names, and their controls.
const kControls = new Map([
  ['format', 'panel-format'], ['fields', 'panel-fields'], ['bit-order', 'panel-bit-order'],
  ['input-order', 'panel-input-order'], ['unit-order', 'panel-unit-order'],
  ['skip', 'panel-skip'], ['count', 'panel-count'],
]);
// The control of a fault's setting, by the engine's keyword.
const kFaultControls = new Map([
  ['format', 'panel-format'], ['fields', 'panel-fields'], ['bit_order', 'panel-bit-order'],
  ['input_order', 'panel-input-order'], ['unit_order', 'panel-unit-order'],
  ['skip', 'panel-skip'], ['count', 'panel-count'], ['pad', 'panel-sign'],
]);
const kStateNames = new Map([
  ['format', 'format'], ['fields', 'fields'], ['bit-order', 'bitOrder'],
  ['input-order', 'inputOrder'], ['unit-order', 'unitOrder'], ['skip', 'skip'], ['count', 'count'],
]);

const formats = [];
let windowFocus = null;  // the window's control that had the focus before Alt+S
let headToken = 0;
let shownOnce = false;

function send(name, value, refresh = true) {
  if (page.busy) return;
  withString(name, (n) => withString(value, (v) => page.M._skv_panel_set(n, v, refresh ? 1 : 0)));
}

function describeFormat(name) {
  const format = formats.find((f) => f.name === name);
  if (!format) {
    return 'Plain: groups of the form\'s read width, or the fields typed below.';
  }
  return `${format.description}. Fields ${format.fields}, bit order ${format.bitOrder},`
    + ` input order ${format.inputOrder}.`;
}

export function buildPanel() {
  const { M } = page;
  const select = $('panel-format');
  const count = M._skv_format_count();
  for (let i = 0; i < count; ++i) {
    const text = (what) => M.UTF8ToString(M._skv_format_text(i, what));
    const format = {
      name: text(0), fields: text(1), description: text(2), bitOrder: text(3), inputOrder: text(4),
    };
    formats.push(format);
    const option = document.createElement('option');
    option.value = format.name;
    option.textContent = `${format.name}: ${format.description}`;
    select.append(option);
  }
  for (const [name, id] of kControls) {
    const el = $(id);
    el.addEventListener(el instanceof HTMLSelectElement ? 'change' : 'input',
      () => send(name, el.value));
  }
  $('panel-sign').addEventListener('change', (e) => send('sign', e.target.checked ? '1' : '0'));
  document.addEventListener('keydown', onKey);
  $('panel-format-description').textContent = describeFormat('');
}

function focusWindow() {
  const target = windowFocus && windowFocus.isConnected ? windowFocus
    : document.querySelector('#client [tabindex="0"]');
  if (target) target.focus();
}

function onKey(e) {
  if (page.modal || page.busy || e.defaultPrevented) return;
  const inPanel = $('more-settings').contains(document.activeElement);
  if (e.altKey && !e.ctrlKey && !e.metaKey && e.code === 'KeyS') {
    e.preventDefault();
    if (inPanel) {
      focusWindow();
    } else {
      if ($('window').contains(document.activeElement)) windowFocus = document.activeElement;
      $('more-settings').open = true;
      $('panel-format').focus();
    }
  } else if (e.key === 'Escape' && inPanel) {
    e.preventDefault();
    focusWindow();
  }
}

// The module's state of the panel: each control shows it (a text being
// typed is left as it is), the fault under the controls, the control at
// fault marked for screen readers.
export function setPanel(state) {
  for (const [name, id] of kControls) {
    const el = $(id);
    const value = state[kStateNames.get(name)];
    if (el.value !== value) el.value = value;
  }
  $('panel-sign').checked = state.sign;
  $('panel-format-description').textContent = describeFormat(state.format);
  const format = formats.find((f) => f.name === state.format);
  $('panel-fields').placeholder = format ? format.fields : 'e.g. 12s,12s or 3*10,x2';
  $('panel-error').textContent = state.fault;
  const atFault = state.fault ? kFaultControls.get(state.faultSetting) || null : null;
  for (const id of kFaultControls.values()) {
    const el = $(id);
    if (id === atFault) el.setAttribute('aria-invalid', 'true');
    else el.removeAttribute('aria-invalid');
  }
  $('more-settings').classList.toggle('faulty', state.fault !== '');
  // An address that sets the panel opens it, once.
  const given = [...kStateNames.values()].some((k) => state[k] !== '') || state.sign;
  if (given && !shownOnce) $('more-settings').open = true;
  shownOnce = shownOnce || given;
}

// The bytes of the input from `offset` that the peek of the panel's range
// needs, handed to the module.
export async function readHead(offset, bytes) {
  const file = chosenInput();
  const token = ++headToken;
  if (!file) return;
  try {
    const head = new Uint8Array(await file.slice(offset, offset + bytes).arrayBuffer());
    if (token !== headToken || file !== chosenInput()) return;
    const { M } = page;
    // The buffer first: making it may grow the memory, which replaces
    // M.HEAPU8.
    const buffer = M._skv_head_buffer(head.length);
    M.HEAPU8.set(head, buffer);
    M._skv_range_head_ready(offset);
  } catch (error) {
    // The peek keeps saying it reads; a run says why it cannot.
  }
}

// A run holds the panel as it holds the window.
export function setPanelBusy(busy) {
  $('panel-fieldset').disabled = busy;
}

// Sets the panel as a user's changes would, each setting given (undefined
// ones kept; null or '' back to the default), with one update of the page
// at the end. `pad` is 'sign', or 0 or 1 for the form's 0's or 1's.
export function applyRecordSettings({
  format, fields, bitOrder, inputOrder, unitOrder, pad, skip, count,
} = {}) {
  const given = [
    ['format', format], ['fields', fields], ['bit-order', bitOrder], ['input-order', inputOrder],
    ['unit-order', unitOrder], ['pad', pad], ['skip', skip], ['count', count],
  ].filter(([, value]) => value !== undefined);
  given.forEach(([name, value], index) => {
    send(name, value === null ? '' : String(value), index === given.length - 1);
  });
}
