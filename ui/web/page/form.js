// SPDX-License-Identifier: MIT
// The window's controls: the elements that the module creates from the
// control records, their events handed to the module, and the form
// operations the module calls on them (text, check, enable, progress).
import { $, enums, page } from './state.js';
import { buildScrollBar } from './slider.js';

export const controls = [];  // by record index: { id, kind, el, box }
export const byId = new Map();
const progress = { min: 0, max: 100, pos: 0, el: null, fill: null, shown: [] };

function captionNode(text, keyIndex) {
  const span = document.createElement('span');
  if (keyIndex < 0 || keyIndex >= text.length) {
    span.textContent = text;
    return span;
  }
  span.append(text.slice(0, keyIndex));
  const key = document.createElement('u');
  key.textContent = text[keyIndex];
  span.append(key, text.slice(keyIndex + 1));
  return span;
}

function place(el, x, y, w, h) {
  el.style.left = `${x}px`;
  el.style.top = `${y}px`;
  el.style.width = `${w}px`;
  el.style.height = `${h}px`;
}

export function addControl(index, id, kind, caption, keyIndex, key, x, y, w, h, styles, partner) {
  const { Kind, Style } = enums;
  const client = $('client');
  let box;  // the placed element
  let el;   // the element that holds the state and the focus
  switch (kind) {
    case Kind.GroupBox: {
      box = el = document.createElement('div');
      box.className = 'groupbox';
      const legend = captionNode(caption, keyIndex);
      legend.className = 'legend';
      box.append(legend);
      break;
    }
    case Kind.Edit: {
      box = el = document.createElement('input');
      el.type = 'text';
      el.spellcheck = false;
      el.autocomplete = 'off';
      el.className = 'edit';
      if (styles & Style.Border) el.classList.add('border');
      if (styles & Style.Centre) el.classList.add('centre');
      if (styles & Style.ReadOnly) el.readOnly = true;
      if (styles & Style.Number) {
        el.inputMode = 'numeric';
        // Typing admits digits alone; a pasted text is not filtered.
        el.addEventListener('beforeinput', (e) => {
          if (e.inputType === 'insertText' && e.data && /[^0-9]/.test(e.data)) e.preventDefault();
        });
      }
      el.addEventListener('focusout', () => { if (!page.busy) page.M._skv_kill_focus(id); });
      el.addEventListener('input', () => { if (!page.busy) page.M._skv_edited(); });
      el.addEventListener('keydown', (e) => {
        // Enter applies the edit's rule, as leaving it does.
        if (e.key === 'Enter' && !e.altKey && !e.ctrlKey && !e.metaKey && !page.busy) {
          e.preventDefault();
          page.M._skv_kill_focus(id);
        }
      });
      break;
    }
    case Kind.PushButton: {
      box = el = document.createElement('button');
      el.type = 'button';
      el.className = 'button';
      el.append(captionNode(caption, keyIndex));
      el.addEventListener('click', () => { if (!page.busy) page.M._skv_clicked(id); });
      break;
    }
    case Kind.Label:
    case Kind.CentredLabel: {
      box = el = document.createElement('div');
      el.className = kind === Kind.CentredLabel ? 'label centred' : 'label';
      if (styles & Style.StaticEdge) el.classList.add('edge');
      el.append(captionNode(caption, keyIndex));
      if (partner >= 0) el.dataset.partner = String(partner);
      break;
    }
    case Kind.CheckBox: {
      box = el = document.createElement('input');
      el.type = 'checkbox';
      el.className = 'check';
      el.addEventListener('click', () => { if (!page.busy) page.M._skv_clicked(id); });
      break;
    }
    case Kind.RadioButton: {
      box = document.createElement('label');
      box.className = 'radio';
      el = document.createElement('input');
      el.type = 'radio';
      box.append(el, captionNode(caption, keyIndex));
      el.addEventListener('click', () => { if (!page.busy) page.M._skv_clicked(id); });
      break;
    }
    case Kind.HorizontalScrollBar: {
      box = el = buildScrollBar();
      break;
    }
    case Kind.ProgressBar: {
      box = el = document.createElement('div');
      el.className = 'progress';
      el.setAttribute('role', 'progressbar');
      el.setAttribute('aria-valuemin', '0');
      el.setAttribute('aria-valuemax', '100');
      el.setAttribute('aria-valuenow', '0');
      progress.fill = document.createElement('div');
      progress.fill.className = 'fill';
      el.append(progress.fill);
      progress.el = el;
      break;
    }
    default: {
      box = el = document.createElement('div');
      el.className = 'etched';
      break;
    }
  }
  place(box, x, y, w, h);
  box.classList.add('control');
  if (id >= 0) {
    el.id = `c${id}`;
    el.dataset.id = String(id);
  }
  if (el instanceof HTMLInputElement || el instanceof HTMLButtonElement) {
    el.tabIndex = styles & Style.TabStop ? 0 : -1;
  }
  if (key) el.setAttribute('aria-keyshortcuts', `Alt+${String.fromCharCode(key)}`);
  if (caption && (kind === Kind.CheckBox)) el.setAttribute('aria-label', caption);
  const control = { id, kind, el, box };
  controls[index] = control;
  if (id >= 0) byId.set(id, control);
  setEnabled(control, !(styles & Style.Disabled));
  client.append(box);
}

function setEnabled(control, enable) {
  const { el, box } = control;
  if ('disabled' in el && (el instanceof HTMLInputElement || el instanceof HTMLButtonElement)) {
    el.disabled = !enable;
  }
  box.classList.toggle('disabled', !enable);
  el.classList.toggle('disabled', !enable);
  if (!(el instanceof HTMLInputElement || el instanceof HTMLButtonElement)) {
    el.setAttribute('aria-disabled', String(!enable));
  }
}

export function isEnabled(index) {
  const control = controls[index];
  return control !== undefined && !control.box.classList.contains('disabled');
}

export function isEnabledId(id) {
  return byId.has(id) && !byId.get(id).box.classList.contains('disabled');
}

export function getText(id) {
  const { Kind } = enums;
  const control = byId.get(id);
  if (!control) return '';
  if (control.el instanceof HTMLInputElement && control.kind === Kind.Edit) return control.el.value;
  if (control.kind === Kind.RadioButton) return control.box.textContent;
  return control.el.textContent;
}

export function setText(id, text) {
  const { Kind } = enums;
  const control = byId.get(id);
  if (!control) return;
  if (control.kind === Kind.Edit) {
    control.el.value = text;
    control.el.setSelectionRange(0, 0);
    control.el.scrollLeft = 0;
  } else if (control.kind === Kind.RadioButton) {
    control.box.lastChild.textContent = text;
  } else {
    control.el.textContent = text;
  }
}

export function getCheck(id) {
  const control = byId.get(id);
  return control && control.el.checked ? 1 : 0;
}

export function setCheck(id, state) {
  const control = byId.get(id);
  if (control && 'checked' in control.el) control.el.checked = state !== 0;
}

export function enable(id, on) {
  const control = byId.get(id);
  if (control) setEnabled(control, on);
}

export function focusControl(index) {
  const control = controls[index];
  if (control) control.el.focus();
}

export function clickControl(index) {
  const control = controls[index];
  if (control) control.el.click();
}

// Removes the controls, so that a test can build the window afresh.
export function clearControls() {
  $('client').replaceChildren();
  controls.length = 0;
  byId.clear();
}

// --- the progress bar --------------------------------------------------------------------
export function setProgressRange(minimum, maximum) {
  progress.min = minimum;
  progress.max = maximum;
}

export function setProgressPos(position) {
  const span = progress.max - progress.min;
  const shown = Math.max(progress.min, Math.min(progress.max, position));
  progress.pos = shown;
  progress.shown.push(position);
  if (progress.shown.length > 1000) progress.shown.shift();
  progress.fill.style.width = `${span > 0 ? ((shown - progress.min) / span) * 100 : 0}%`;
  progress.el.setAttribute('aria-valuenow', String(shown));
}

// What the tests look at: the bar's range and position, and every position
// it was given since the last reset.
export const progressShown = () => ({ pos: progress.pos, min: progress.min, max: progress.max });
export const progressLog = () => progress.shown.slice();
export function resetProgressLog() { progress.shown.length = 0; }
