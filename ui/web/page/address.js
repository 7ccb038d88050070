// SPDX-License-Identifier: MIT
// The form's settings in the address's fragment, both ways: an address's
// settings typed into the form through its rules, and every change of the
// form put back into the address, with the command line that does what a
// run does. What an address asks for and the form does not end with (a
// setting the window does not have, one its rules refuse) is said in a
// note above the window, which screen readers announce. The panel "More
// settings" (panel.js) keeps its settings there too: the module takes them
// from the same fragment, and a choice its lists do not have is noted.
import { $, page, withString } from './state.js';

// The panel's settings, by their names in the fragment and in the notes.
const kPanelNames = ['format', 'fields', 'bit-order', 'input-order', 'unit-order', 'skip', 'count'];
const kPanelLabels = {
  format: 'the named formats are listed under More settings',
  'bit-order': 'the bit orders are msb and lsb',
  'input-order': 'the input orders are none, big16, little16, big32 and little32',
  'unit-order': 'the unit orders are big and little',
};

// The settings by the short names of the form's fragment; the module reads
// the long names of the command line too.
const kShortNames = new Map([
  ['r', 'r'], ['read-bits', 'r'], ['w', 'w'], ['write-bits', 'w'], ['m', 'm'], ['mask', 'm'],
  ['o', 'o'], ['op', 'o'], ['p', 'p'], ['pad', 'p'], ['pre', 'pre'], ['post', 'post'],
  // The panel's (panel.js).
  ...kPanelNames.map((name) => [name, name]),
]);

// The fragment the form held after the last address was applied, while the
// note speaks of that address.
let notedFragment = null;

// The address is replaced, not pushed: the form's every change is no page
// of the history. A change of the form ends the note on the address.
export function setAddress(fragment, command) {
  if (window.location.hash !== `#${fragment}`) {
    window.history.replaceState(null, '', `#${fragment}`);
  }
  $('command-line').textContent = command;
  if (notedFragment !== null && window.location.hash !== notedFragment) showNote([]);
}

function shown(text) {
  try {
    return decodeURIComponent(text);
  } catch (error) {
    return text;
  }
}

// A fragment's settings as the module reads them: the last value of each,
// by its short name, with the name it was asked by; and the names that are
// none of the form's.
function readFragment(fragment) {
  const settings = new Map();
  const others = [];
  for (const piece of fragment.replace(/^#/, '').split('&')) {
    if (piece === '') continue;
    const equals = piece.indexOf('=');
    const name = equals < 0 ? piece : piece.slice(0, equals);
    const short = kShortNames.get(name);
    if (equals < 0 || short === undefined) {
      if (!others.includes(piece)) others.push(piece);
      continue;
    }
    settings.set(short, { asked: piece, value: piece.slice(equals + 1) });
  }
  return { settings, others };
}

// Whether the form holds `value` of setting `name`, its own fragment's
// `held`: the same number, mask, operation or padding bit.
function holds(name, value, held) {
  if (kPanelNames.includes(name)) return shown(value) === shown(held);
  switch (name) {
    case 'm':
      if (/^0[xX][0-9a-fA-F]+$/.test(value)) return BigInt(value) === BigInt(`0b${held}`);
      return value === held;
    case 'o': return value.toLowerCase() === held;
    case 'p': return value === held;
    default: return /^[0-9]+$/.test(value) && Number(value) === Number(held);
  }
}

function why(name, value, held) {
  if (kPanelLabels[name]) {
    return `${kPanelLabels[name]}, and it is ${held ? shown(held) : 'the default'}`;
  }
  switch (name) {
    case 'p':
      return `the padding is 0's, 1's or sign, and it is ${held === 'sign' ? 'sign' : `${held}'s`}`;
    case 'w': return `this window writes units of 8, 16 or 32 bits, and writes ${held}`;
    case 'o': return `this window's mask is AND, OR or XOR, and it is ${held.toUpperCase()}`;
    case 'm': return `the mask is ${held}`;
    case 'r': return `the rules leave ${held} bits read at a time`;
    default: return `the rules leave ${held} bits of ${name}-padding`;
  }
}

// What the form did not take of an address's settings, once it has taken
// what it could.
function unapplied(asked, now) {
  const notes = [];
  for (const [name, { asked: piece, value }] of asked.settings) {
    const found = now.settings.get(name);
    const held = found ? found.value : '';
    if (!holds(name, value, held)) notes.push(`${shown(piece)}: ${why(name, value, held)}`);
  }
  for (const piece of asked.others) notes.push(`${shown(piece)}: this window has no such setting`);
  return notes;
}

function showNote(notes) {
  const note = $('address-note');
  const text = notes.length ? `Not applied from the address: ${notes.join('; ')}.` : '';
  if (note.textContent !== text) note.textContent = text;
  notedFragment = notes.length ? window.location.hash : null;
}

function applyFragment(fragment) {
  const asked = readFragment(fragment);
  withString(fragment, (text) => page.M._skv_apply_fragment(text));
  showNote(unapplied(asked, readFragment(window.location.hash)));
}

// The fragment the page was opened with, read before the form's start
// replaces it.
export function openedFragment() {
  return window.location.hash;
}

// The opened address's settings, then every change of its fragment while
// no run goes.
export function followAddress(fragment) {
  if (fragment.length > 1) applyFragment(fragment);
  window.addEventListener('hashchange', () => {
    if (!page.busy) applyFragment(window.location.hash);
  });
}
