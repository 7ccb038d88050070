// SPDX-License-Identifier: MIT
// The layout guess: "Guess the layout" reads the chosen file's first MiB
// (that slice alone), the module guesses its layout (the engine's guess,
// docs/guess.md) and the candidates show as a list of thumbnails of their
// first values with their score and options. The one picked is set into
// the form through its rules (the module types its width and clicks its
// unit, as a user would); what the form has no setting for is said beside
// the list, unless a panel of those settings takes it (setGuessExtrasHandler).
// F6 moves the focus between the window and the panels under it.
import { $, describe, page } from './state.js';
import { chosenInput } from './files.js';

export const kGuessBytes = 1 << 20;
const kThumbWidth = 120;
const kThumbHeight = 36;

const guess = {
  file: null, result: null, active: -1, applied: -1, unset: [], busy: false, elapsedMs: 0,
  guesses: 0,
};
// The settings the form cannot hold, handed to whoever can (null: nobody).
let extrasHandler = null;

// A panel of the settings the form does not have registers here: it gets
// the picked candidate (as the module's JSON has it: format, bitOrder,
// wordOrder, signed, skipBytes, ...) and the keys of the parts the form did
// not set ('format', 'bit-order', 'word-order', 'pad', 'skip'), and returns
// the keys it could not set either.
export function setGuessExtrasHandler(handler) {
  extrasHandler = handler;
}

const orderName = { msb: 'most significant bit first', lsb: 'least significant bit first' };

function layoutName(c) {
  if (c.format) return `${c.format} (${c.width}-bit values)`;
  return `${c.width}-bit ${c.signed ? 'signed' : 'unsigned'}`;
}

function layoutOptions(c) {
  const options = [];
  if (!c.format) {
    if (c.wordOrder !== 'none') options.push(`${c.wordOrder} words`);
    else if (c.width !== 8) options.push(orderName[c.bitOrder]);
  }
  if (c.skipBytes > 0) {
    options.push(`after a header of ${c.skipBytes} byte${c.skipBytes === 1 ? '' : 's'}`);
  }
  return options.join(', ');
}

const scoreText = (c) => c.score.toFixed(2);

function optionLabel(c, index) {
  const options = layoutOptions(c);
  return `${layoutName(c)}${options ? `, ${options}` : ''}, score ${scoreText(c)}` +
         `${index === 0 ? ', the best' : ''}`;
}

// The candidate's first values as a line in a small canvas, scaled to
// their own least and greatest.
function drawThumbnail(canvas, values) {
  const g = canvas.getContext('2d');
  const { width, height } = canvas;
  g.fillStyle = '#ffffff';
  g.fillRect(0, 0, width, height);
  if (values.length === 0) return;
  const low = Math.min(...values);
  const high = Math.max(...values);
  const span = high - low || 1;
  g.strokeStyle = '#0a246a';
  g.lineWidth = 1;
  g.beginPath();
  values.forEach((v, i) => {
    const x = values.length > 1 ? (i * (width - 1)) / (values.length - 1) : 0;
    const y = 1 + ((high - v) * (height - 3)) / span;
    if (i === 0) g.moveTo(x + 0.5, y + 0.5);
    else g.lineTo(x + 0.5, y + 0.5);
  });
  g.stroke();
}

function setStatus(text) {
  $('guess-status').textContent = text;
}

function setActive(index, focus) {
  const list = $('guess-list');
  const options = [...list.children];
  if (options.length === 0) return;
  guess.active = Math.max(0, Math.min(options.length - 1, index));
  options.forEach((option, i) => option.setAttribute('aria-selected', String(i === guess.active)));
  list.setAttribute('aria-activedescendant', options[guess.active].id);
  options[guess.active].scrollIntoView({ block: 'nearest' });
  if (focus) list.focus();
}

function clearList() {
  const list = $('guess-list');
  list.replaceChildren();
  list.hidden = true;
  list.removeAttribute('aria-activedescendant');
  $('guess-set').textContent = '';
  guess.active = -1;
  guess.applied = -1;
  guess.unset = [];
}

function showResult(result, focus) {
  clearList();
  const count = result.candidates.length;
  if (!result.standsOut || count === 0) {
    setStatus(count === 0
      ? `Nothing stands out: ${result.bytes} bytes are too few to read, or hold one byte value.`
      : `Nothing stands out: no reading of these ${result.bytes} bytes explains them clearly` +
        ' better than another. The form is left as it is.');
    return;
  }
  const list = $('guess-list');
  result.candidates.forEach((c, index) => {
    const option = document.createElement('div');
    option.id = `guess-option-${index}`;
    option.className = 'guess-option';
    option.setAttribute('role', 'option');
    option.setAttribute('aria-selected', 'false');
    option.setAttribute('aria-label', optionLabel(c, index));
    const thumb = document.createElement('canvas');
    thumb.width = kThumbWidth;
    thumb.height = kThumbHeight;
    thumb.setAttribute('aria-hidden', 'true');
    drawThumbnail(thumb, c.values);
    const name = document.createElement('span');
    name.className = 'guess-name';
    name.textContent = layoutName(c);
    const score = document.createElement('span');
    score.className = 'guess-score';
    score.textContent = `score ${scoreText(c)}`;
    const options = document.createElement('span');
    options.className = 'guess-options';
    options.textContent = layoutOptions(c);
    option.append(thumb, name, score, options);
    option.addEventListener('click', () => {
      setActive(index, true);
      apply(index);
    });
    list.append(option);
  });
  list.hidden = false;
  setStatus(`The best reading: ${optionLabel(result.candidates[0], -1)}. Pick one to set the ` +
            'form (arrow keys, then Enter).');
  setActive(0, focus);
}

// Sets the form from the candidate through the module's rules; says what
// was set and what not.
function apply(index) {
  const { M } = page;
  if (page.busy || !guess.result || index < 0) return;
  const c = guess.result.candidates[index];
  const set = JSON.parse(M.UTF8ToString(M._skv_guess_apply(index)));
  if (set === null) return;
  let keys = set.unset;
  // The handler hears of every pick, so that it can also clear what an
  // earlier pick set.
  if (extrasHandler) keys = extrasHandler(c, keys.slice()) || [];
  guess.applied = index;
  const taken = c.unset.filter((part) => set.unset.includes(part.key) && !keys.includes(part.key));
  guess.unset = c.unset.filter((part) => keys.includes(part.key));
  for (const option of $('guess-list').children) {
    option.classList.toggle('applied', option.id === `guess-option-${index}`);
  }
  let text = `Set: read width ${set.read} into ${set.write}-bit units (${layoutName(c)}).`;
  if (taken.length > 0) {
    const said = {
      format: (v) => `the format ${v}`,
      'bit-order': () => 'least significant bit first',
      'word-order': (v) => `the input as ${v} words`,
      pad: () => 'sign padding',
      skip: (v) => `a header of ${v} ${v === '1' ? 'byte' : 'bytes'} skipped`,
    };
    const named = taken.map((part) => (said[part.key] ? said[part.key](part.value) : part.text));
    text += ` Set in "More settings": ${named.join('; ')}.`;
  }
  if (guess.unset.length > 0) {
    text += ` Not set, as the form has no setting for it: ${
      guess.unset.map((part) => part.text).join('; ')}.`;
  }
  $('guess-set').textContent = text;
}

async function runGuess() {
  const { M } = page;
  const file = chosenInput();
  if (!file || guess.busy) return;
  if (page.busy) {
    setStatus('A run is going: guess once it has ended.');
    return;
  }
  guess.busy = true;
  $('guess-button').disabled = true;
  clearList();
  setStatus(`Reading the first ${Math.min(file.size, kGuessBytes)} bytes of ${file.name}...`);
  try {
    const bytes = new Uint8Array(await file.slice(0, kGuessBytes).arrayBuffer());
    if (file !== chosenInput()) return;
    // The buffer first: making it may grow the memory, which replaces
    // M.HEAPU8.
    const buffer = M._skv_guess_buffer(bytes.length);
    M.HEAPU8.set(bytes, buffer);
    const started = performance.now();
    const result = JSON.parse(M.UTF8ToString(M._skv_guess()));
    guess.elapsedMs = performance.now() - started;
    guess.file = file;
    guess.result = result;
    guess.guesses += 1;
    showResult(result, true);
  } catch (error) {
    setStatus(`The file cannot be read: ${describe(error)}`);
  } finally {
    guess.busy = false;
    $('guess-button').disabled = !chosenInput();
  }
}

function onListKey(e) {
  const count = $('guess-list').children.length;
  if (count === 0 || e.altKey || e.ctrlKey || e.metaKey) return;
  const moves = {
    ArrowDown: guess.active + 1, ArrowRight: guess.active + 1, ArrowUp: guess.active - 1,
    ArrowLeft: guess.active - 1, Home: 0, End: count - 1,
  };
  if (e.key in moves) {
    e.preventDefault();
    setActive(moves[e.key], false);
  } else if (e.key === 'Enter' || e.key === ' ') {
    e.preventDefault();
    apply(guess.active);
  }
}

// The input changed (or its head came): the button follows, and a guess of
// another file goes.
export function followInput() {
  const file = chosenInput();
  $('guess-button').disabled = !file || guess.busy;
  if (guess.file && guess.file !== file) {
    guess.file = null;
    guess.result = null;
    clearList();
    setStatus('');
  }
}

// F6: from the window to the panels under it, and back to the control that
// last held the focus in the window.
let lastWindowFocus = null;
function onPanelKey(e) {
  if (e.key !== 'F6' || page.modal || e.altKey || e.ctrlKey || e.metaKey) return;
  e.preventDefault();
  const inWindow = $('window').contains(document.activeElement);
  if (inWindow) {
    $('plot-toggle').focus();
    return;
  }
  const back = lastWindowFocus && lastWindowFocus.isConnected && !lastWindowFocus.disabled
    ? lastWindowFocus : $('client').querySelector('[tabindex="0"]:not(:disabled)');
  if (back) back.focus();
}

export function listenToGuess() {
  $('guess-button').addEventListener('click', runGuess);
  $('guess-list').addEventListener('keydown', onListKey);
  $('window').addEventListener('focusin', (e) => { lastWindowFocus = e.target; });
  document.addEventListener('keydown', onPanelKey);
  clearList();
  followInput();
}

// What the tests look at.
export const guessState = () => ({
  result: guess.result, active: guess.active, applied: guess.applied,
  unset: guess.unset.map((part) => part.key), busy: guess.busy, elapsedMs: guess.elapsedMs,
  guesses: guess.guesses,
});
