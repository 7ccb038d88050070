// SPDX-License-Identifier: MIT
// The page's side of the program: the elements that the module creates from
// the control records, their events handed to the module, the help window,
// the warning box, the splash, and the files. Every rule of the form runs in
// the module; this script only shows what the module sets and tells it what
// the user did.
'use strict';

const SkelvanePage = (() => {
  // The module's enumerations, as the C++ code declares them; set by the
  // module before it builds the window (setEnumerations).
  let Kind = null;
  let Style = null;
  let Id = null;
  let Scroll = null;
  let Key = null;
  function setEnumerations(enumerations) {
    ({ Kind, Style, Id, Scroll, Key } = enumerations);
  }
  // The input is read in slices of this many bytes, the next one while the
  // module transforms the last; fewer where a slice's output would pass
  // kMostOutput bytes.
  const kSliceBytes = 4 << 20;
  const kMostOutput = 8 << 20;

  let M = null;  // the module, once it has started
  let worker = null;  // the run's worker, with its own instance of the module
  let runHandler = null;  // the running run's handler of the worker's messages
  // The module build the probe picked, and why the vector one was not.
  const build = { script: '', level: '', reason: '' };
  const controls = [];  // by record index: { id, kind, el, box }
  const byId = new Map();
  const slider = { min: 0, max: 0, pos: 0, el: null, thumb: null, track: null };
  const progress = { min: 0, max: 100, pos: 0, el: null, fill: null, shown: [] };
  let inputFile = null;
  let inputToken = 0;
  let outputHandle = null;
  let busy = false;
  let modal = null;  // the open overlay: 'splash', 'help' or 'warning'
  let lastDownload = null;  // the address of the last run's download, and its bytes
  let lastDownloadBlob = null;

  const $ = (id) => document.getElementById(id);

  // --- strings to and from the module ---------------------------------------------------
  function withString(text, call) {
    const size = M.lengthBytesUTF8(text) + 1;
    const memory = M._malloc(size);
    M.stringToUTF8(text, memory, size);
    try {
      return call(memory);
    } finally {
      M._free(memory);
    }
  }

  function describe(error) {
    if (error && error.name && error.message) return `${error.name}: ${error.message}`;
    return String(error);
  }

  // --- controls ---------------------------------------------------------------------------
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

  function addControl(index, id, kind, caption, keyIndex, key, x, y, w, h, styles, partner) {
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
        el.addEventListener('focusout', () => { if (!busy) M._skv_kill_focus(id); });
        el.addEventListener('input', () => { if (!busy) M._skv_edited(); });
        el.addEventListener('keydown', (e) => {
          // Enter applies the edit's rule, as leaving it does.
          if (e.key === 'Enter' && !e.altKey && !e.ctrlKey && !e.metaKey && !busy) {
            e.preventDefault();
            M._skv_kill_focus(id);
          }
        });
        break;
      }
      case Kind.PushButton: {
        box = el = document.createElement('button');
        el.type = 'button';
        el.className = 'button';
        el.append(captionNode(caption, keyIndex));
        el.addEventListener('click', () => { if (!busy) M._skv_clicked(id); });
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
        el.addEventListener('click', () => { if (!busy) M._skv_clicked(id); });
        break;
      }
      case Kind.RadioButton: {
        box = document.createElement('label');
        box.className = 'radio';
        el = document.createElement('input');
        el.type = 'radio';
        box.append(el, captionNode(caption, keyIndex));
        el.addEventListener('click', () => { if (!busy) M._skv_clicked(id); });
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

  function isEnabled(index) {
    const control = controls[index];
    return control !== undefined && !control.box.classList.contains('disabled');
  }

  // --- the padding slider: a scroll bar with two arrows, a track and a thumb -------------
  function buildScrollBar() {
    const bar = document.createElement('div');
    bar.className = 'scrollbar';
    const left = document.createElement('div');
    left.className = 'arrow left';
    const right = document.createElement('div');
    right.className = 'arrow right';
    const track = document.createElement('div');
    track.className = 'track';
    const thumb = document.createElement('div');
    thumb.className = 'thumb';
    track.append(thumb);
    bar.append(left, track, right);
    Object.assign(slider, { el: bar, thumb, track });

    let repeat = null;
    let dragging = null;
    const stop = () => {
      if (repeat !== null) clearInterval(repeat), clearTimeout(repeat);
      repeat = null;
    };
    const scroll = (code, thumbPosition = 0) => M._skv_hscroll(code, thumbPosition);
    const held = (code) => {
      scroll(code);
      stop();
      repeat = setTimeout(() => { repeat = setInterval(() => scroll(code), 50); }, 350);
      const up = () => {
        window.removeEventListener('mouseup', up, true);
        stop();
        scroll(Scroll.EndScroll);
      };
      window.addEventListener('mouseup', up, true);
    };
    // The bar takes no focus: an edit keeps it, and its rule waits.
    bar.addEventListener('mousedown', (e) => {
      e.preventDefault();
      if (busy || bar.classList.contains('disabled') || e.button !== 0) return;
      if (e.target === left) return held(Scroll.LineLeft);
      if (e.target === right) return held(Scroll.LineRight);
      if (e.target === thumb) {
        const rect = thumb.getBoundingClientRect();
        dragging = { grab: e.clientX - rect.left, pos: slider.pos };
        const move = (ev) => {
          const position = thumbPositionAt(ev.clientX - dragging.grab);
          if (position !== dragging.pos) {
            dragging.pos = position;
            scroll(Scroll.ThumbTrack, position);
          }
        };
        const up = () => {
          window.removeEventListener('mousemove', move, true);
          window.removeEventListener('mouseup', up, true);
          scroll(Scroll.ThumbPosition, dragging.pos);
          scroll(Scroll.EndScroll);
          dragging = null;
        };
        window.addEventListener('mousemove', move, true);
        window.addEventListener('mouseup', up, true);
        return;
      }
      if (e.target === track) {
        const rect = thumb.getBoundingClientRect();
        held(e.clientX < rect.left ? Scroll.PageLeft : Scroll.PageRight);
      }
    });
    return bar;
  }

  function thumbPositionAt(thumbLeft) {
    const room = slider.track.clientWidth - slider.thumb.offsetWidth;
    const span = slider.max - slider.min;
    if (room <= 0 || span <= 0) return slider.min;
    const from = thumbLeft - slider.track.getBoundingClientRect().left;
    const position = slider.min + Math.round((from / room) * span);
    return Math.max(slider.min, Math.min(slider.max, position));
  }

  function drawSlider() {
    if (!slider.el) return;
    const span = slider.max - slider.min;
    const fraction = span > 0 ? (slider.pos - slider.min) / span : 0;
    slider.thumb.style.left = `calc((100% - var(--thumb)) * ${fraction})`;
    slider.el.setAttribute('aria-valuemin', String(slider.min));
    slider.el.setAttribute('aria-valuemax', String(slider.max));
    slider.el.setAttribute('aria-valuenow', String(slider.pos));
    slider.el.dataset.min = String(slider.min);
    slider.el.dataset.max = String(slider.max);
    slider.el.dataset.pos = String(slider.pos);
  }

  // --- the form operations, called by the module -------------------------------------------
  function getText(id) {
    const control = byId.get(id);
    if (!control) return '';
    if (control.el instanceof HTMLInputElement && control.kind === Kind.Edit) return control.el.value;
    if (control.kind === Kind.RadioButton) return control.box.textContent;
    return control.el.textContent;
  }

  function setText(id, text) {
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

  function getCheck(id) {
    const control = byId.get(id);
    return control && control.el.checked ? 1 : 0;
  }

  function setCheck(id, state) {
    const control = byId.get(id);
    if (control && 'checked' in control.el) control.el.checked = state !== 0;
  }

  function enable(id, on) {
    const control = byId.get(id);
    if (control) setEnabled(control, on);
  }

  function setSliderRange(minimum, maximum) {
    slider.min = minimum;
    slider.max = Math.max(minimum, maximum);
    slider.pos = Math.max(slider.min, Math.min(slider.max, slider.pos));
    drawSlider();
  }

  // The bar keeps its position inside its range, as the platform's does.
  function setSliderPos(position) {
    slider.pos = Math.max(slider.min, Math.min(slider.max, position));
    drawSlider();
  }

  function getSliderPos() { return slider.pos; }

  function setProgressRange(minimum, maximum) {
    progress.min = minimum;
    progress.max = maximum;
  }

  function setProgressPos(position) {
    const span = progress.max - progress.min;
    const shown = Math.max(progress.min, Math.min(progress.max, position));
    progress.pos = shown;
    progress.shown.push(position);
    if (progress.shown.length > 1000) progress.shown.shift();
    progress.fill.style.width = `${span > 0 ? ((shown - progress.min) / span) * 100 : 0}%`;
    progress.el.setAttribute('aria-valuenow', String(shown));
  }

  // --- overlays: warning box, help window, splash -------------------------------------------
  function openModal(name, focusEl) {
    modal = name;
    $(name).hidden = false;
    $('window').inert = true;
    $('peek').inert = true;
    if (focusEl) focusEl.focus();
  }

  function closeModal() {
    if (!modal) return;
    const closed = modal;
    $(modal).hidden = true;
    modal = null;
    $('window').inert = false;
    $('peek').inert = false;
    // After the splash the focus goes to the first control that takes it.
    if (closed === 'splash') M._skv_key(-1, Key.Tab, 0);
    if (restoreFocus && document.contains(restoreFocus) && !restoreFocus.disabled) {
      restoreFocus.focus();
    }
    restoreFocus = null;
  }
  let restoreFocus = null;

  const warnings = [];

  function showWarning(text, caption) {
    warnings.push({ text, caption });
    restoreFocus = document.activeElement;
    $('warning-caption').textContent = caption;
    $('warning-text').textContent = text;
    openModal('warning', $('warning-ok'));
  }

  function buildHelp() {
    $('help-caption').textContent = M.UTF8ToString(M._skv_help_caption());
    const tabs = $('help-tabs');
    const count = M._skv_help_page_count();
    for (let page = 0; page < count; ++page) {
      const tab = document.createElement('button');
      tab.type = 'button';
      tab.className = 'tab';
      tab.setAttribute('role', 'tab');
      tab.id = `help-tab-${page}`;
      tab.textContent = M.UTF8ToString(M._skv_help_label(page));
      tab.addEventListener('click', () => showHelpPage(page, true));
      tabs.append(tab);
    }
    tabs.addEventListener('keydown', (e) => {
      if (e.key !== 'ArrowLeft' && e.key !== 'ArrowRight') return;
      e.preventDefault();
      const page = helpPage + (e.key === 'ArrowRight' ? 1 : -1);
      if (page >= 0 && page < count) showHelpPage(page, true);
    });
  }
  let helpPage = 0;

  function showHelpPage(page, focus) {
    helpPage = page;
    for (const tab of $('help-tabs').children) {
      const selected = tab.id === `help-tab-${page}`;
      tab.setAttribute('aria-selected', String(selected));
      tab.tabIndex = selected ? 0 : -1;
      if (selected && focus) tab.focus();
    }
    const text = $('help-text');
    text.textContent = M.UTF8ToString(M._skv_help_text(page));
    text.classList.toggle('centred', M._skv_help_centred(page) !== 0);
  }

  function openHelp(page) {
    restoreFocus = document.activeElement;
    openModal('help', null);
    showHelpPage(page, true);
  }

  function showSplash() {
    openModal('splash', $('splash'));
  }

  // --- files ------------------------------------------------------------------------------
  async function chooseInput(file) {
    if (busy || !file) return;
    inputFile = file;
    const token = ++inputToken;
    withString(file.name, (name) => M._skv_input_chosen(name, file.size));
    try {
      const head = new Uint8Array(await file.slice(0, M._skv_head_bytes()).arrayBuffer());
      if (token !== inputToken) return;
      // The buffer first: making it may grow the memory, which replaces
      // M.HEAPU8.
      const buffer = M._skv_head_buffer(head.length);
      M.HEAPU8.set(head, buffer);
      M._skv_head_ready();
    } catch (error) {
      if (token === inputToken) setPeek(`The file cannot be read: ${describe(error)}`, false);
    }
  }

  async function browseOutput() {
    if (!window.showSaveFilePicker) {
      // Without the file system access the result is a download: the edit
      // holds its name.
      const edit = byId.get(Id.OutputPath).el;
      edit.focus();
      edit.select();
      return;
    }
    try {
      const suggested = getText(Id.OutputPath) || (inputFile ? `${inputFile.name}.out` : 'output.bin');
      pickedOutput(await window.showSaveFilePicker({ suggestedName: suggested }));
    } catch (error) {
      // A cancelled picker keeps the edit's text.
    }
  }

  // The file picked for the output: runs under its name write it.
  function pickedOutput(handle) {
    outputHandle = handle;
    withString(handle.name, (name) => M._skv_output_chosen(name));
  }

  // The output: the file picked for this name, written as the run goes, or
  // a download offered at the end.
  // The download of a finished run's blob.
  function offerDownload(blob, name) {
    if (lastDownload) URL.revokeObjectURL(lastDownload);
    lastDownload = URL.createObjectURL(blob);
    lastDownloadBlob = blob;
    const link = document.createElement('a');
    link.href = lastDownload;
    link.download = name;
    link.hidden = true;
    document.body.append(link);
    link.click();
    link.remove();
  }

  const runs = { finished: 0, bytes: 0, seconds: 0, spent: null };

  // The run: the form's steps here, the transform in the worker. The
  // worker's messages arrive in the order it sends them; each is handed to
  // the module as the call that the inline run made at that point.
  function manipulate() {
    if (busy || !M._skv_run_open()) return;
    const name = getText(Id.OutputPath);
    const handle = outputHandle && outputHandle.name === name ? outputHandle : null;
    let started = 0;
    busy = true;
    runHandler = (message) => {
      switch (message.type) {
        case 'opened': {
          started = performance.now();
          const at = M._skv_run_begin() >> 2;
          const words = M.HEAPU32.slice(at, at + 6);
          worker.postMessage({
            type: 'run', file: inputFile, words, sliceBytes: kSliceBytes, mostOutput: kMostOutput,
          });
          break;
        }
        case 'openFailed':
          busy = false;
          withString(message.reason, (reason) => M._skv_run_output_failed(reason));
          break;
        case 'progress': M._skv_run_progress(message.units); break;
        case 'failed':
          withString(message.reason, (reason) => (message.kind === 'read'
            ? M._skv_run_read_failed(reason) : M._skv_run_write_failed(reason)));
          break;
        case 'done':
          if (message.ok && message.blob) offerDownload(message.blob, name);
          busy = false;
          runs.finished += 1;
          runs.bytes = message.written;
          runs.seconds = (performance.now() - started) / 1000;
          runs.spent = message.spent;
          runHandler = null;
          M._skv_run_end();
          break;
        default: break;
      }
    };
    worker.postMessage({ type: 'open', handle });
  }

  function frontEndButton(id) {
    switch (id) {
      case Id.BrowseInput: $('file-picker').click(); break;
      case Id.BrowseOutput: browseOutput(); break;
      case Id.HelpButton: openHelp(0); break;
      case Id.About: openHelp(2); break;
      case Id.Manipulate: Promise.resolve().then(manipulate); break;
      default: break;
    }
  }

  // The form's settings in the address's fragment, and the command line
  // that does what a run does. The address is replaced, not pushed: the
  // form's every change is no page of the history.
  function setAddress(fragment, command) {
    if (window.location.hash !== `#${fragment}`) {
      window.history.replaceState(null, '', `#${fragment}`);
    }
    $('command-line').textContent = command;
  }

  function setPeek(lines, hasInput) {
    const panel = $('peek-lines');
    panel.textContent = hasInput ? lines : 'Choose an input file to see its first units here.';
    panel.classList.toggle('empty', !hasInput);
  }

  // --- keys of the window -----------------------------------------------------------------
  function focusedId() {
    const el = document.activeElement;
    return el && el.dataset && el.dataset.id !== undefined ? Number(el.dataset.id) : -1;
  }

  function keyCharacter(e) {
    if (/^Key[A-Z]$/.test(e.code)) return e.code.charCodeAt(3);
    if (/^Digit[0-9]$/.test(e.code)) return e.code.charCodeAt(5);
    return 0;
  }

  // The keys the window takes; which control they move to and which they
  // click is the module's (the keyboard functions of the control records).
  function onWindowKey(e) {
    if (modal || busy) return;
    const focus = focusedId();
    const inEdit = document.activeElement instanceof HTMLInputElement &&
                   document.activeElement.type === 'text';
    if (e.key === 'Tab' && !e.altKey && !e.ctrlKey && !e.metaKey) {
      e.preventDefault();
      M._skv_key(focus, e.shiftKey ? Key.BackTab : Key.Tab, 0);
      return;
    }
    const arrow = {
      ArrowLeft: Key.Previous, ArrowUp: Key.Previous, ArrowRight: Key.Next, ArrowDown: Key.Next,
    }[e.key];
    if (arrow !== undefined && !inEdit && focus >= 0 && !e.altKey && !e.ctrlKey && !e.shiftKey) {
      e.preventDefault();
      M._skv_key(focus, arrow, 0);
      return;
    }
    const character = keyCharacter(e);
    const plain = !e.altKey && !e.ctrlKey && !e.metaKey && !inEdit;
    const withAlt = e.altKey && !e.ctrlKey && !e.metaKey;
    if (character && (withAlt || plain) && M._skv_key(focus, Key.Access, character)) {
      e.preventDefault();
    }
  }

  function onModalKey(e) {
    if (!modal) return;
    if (modal === 'splash') {
      if (e.key === 'Enter' || e.key === 'Escape') {
        e.preventDefault();
        closeModal();
      }
      return;
    }
    // Enter and Escape end the box, as the platform's dialog keys do.
    if (e.key === 'Escape' || e.key === 'Enter') {
      e.preventDefault();
      closeModal();
      return;
    }
    if (e.key === 'Tab') {
      // The focus stays inside the box.
      const box = $(modal);
      const items = [...box.querySelectorAll('button')].filter((b) => b.tabIndex >= 0);
      if (items.length === 0) return;
      e.preventDefault();
      const at = items.indexOf(document.activeElement);
      const next = (at + (e.shiftKey ? -1 : 1) + items.length) % items.length;
      items[next].focus();
    }
  }

  // --- start ------------------------------------------------------------------------------
  function setWindow(caption, w, h) {
    $('window-caption').textContent = caption;
    document.title = caption;
    const client = $('client');
    client.style.width = `${w}px`;
    client.style.height = `${h}px`;
  }

  // The dialog units of the page's font, measured as the desktop program
  // measures its own: the average width of the 52 letters, and the height.
  function measureUnits() {
    const probe = document.createElement('span');
    probe.className = 'probe';
    probe.textContent = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz';
    $('client').append(probe);
    const rect = probe.getBoundingClientRect();
    probe.remove();
    const extent = Math.round(rect.width);
    return [Math.floor((Math.floor(extent / 26) + 1) / 2), Math.round(rect.height)];
  }

  // --- the module: the vector build where the browser passes the probe -------------------
  // A module of one function that returns a 128-bit vector constant: where
  // it does not validate, the vector build could not load at all.
  const kVectorProbe = new Uint8Array([
    0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00,  // the header
    0x01, 0x05, 0x01, 0x60, 0x00, 0x01, 0x7b,  // a type: () -> v128
    0x03, 0x02, 0x01, 0x00,  // one function of it
    0x0a, 0x16, 0x01, 0x14, 0x00, 0xfd, 0x0c,  // its body: v128.const ...
    ...new Array(16).fill(0), 0x0b,  // ... 0, end
  ]);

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
  async function loadModule() {
    const asked = new URLSearchParams(window.location.search).get('module');
    if (asked === 'portable') {
      build.reason = 'asked for';
    } else if (!WebAssembly.validate(kVectorProbe)) {
      build.reason = 'this browser has no 128-bit vector instructions';
    } else {
      try {
        await loadScript('skelvane-simd.js');
        const module = await createSkelvane({});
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
    return createSkelvane({});
  }

  function showBuild() {
    const status = $('build-status');
    status.textContent = build.script === 'skelvane-simd.js'
      ? `Running the vector build (${build.level} kernels).`
      : `Running the portable build (${build.reason}).`;
    status.dataset.script = build.script;
  }

  async function boot() {
    // After one visit the page loads and runs with no server.
    if ('serviceWorker' in navigator) {
      navigator.serviceWorker.register('service_worker.js').catch(() => {});
    }
    const module = await loadModule();
    build.level = module.UTF8ToString(module._skv_kernel_level());
    worker = new Worker('run_worker.js');
    worker.onmessage = (e) => { if (runHandler) runHandler(e.data); };
    worker.postMessage({ type: 'load', script: build.script });
    start(module);
    showBuild();
  }

  function start(module) {
    M = module;
    // The address's settings, before the form's start replaces them.
    const fragment = window.location.hash;
    const [baseX, baseY] = measureUnits();
    M._skv_start(baseX, baseY);
    if (fragment.length > 1) withString(fragment, (text) => M._skv_apply_fragment(text));
    window.addEventListener('hashchange', () => {
      if (!busy) withString(window.location.hash, (text) => M._skv_apply_fragment(text));
    });
    buildHelp();
    $('window').addEventListener('keydown', onWindowKey);
    document.addEventListener('keydown', onModalKey, true);
    $('warning-ok').addEventListener('click', closeModal);
    $('warning-close').addEventListener('click', closeModal);
    $('help-close').addEventListener('click', closeModal);
    // The release of the button ends the splash; the press alone does not.
    $('splash').addEventListener('mouseup', (e) => { if (e.button === 0) closeModal(); });
    $('file-picker').addEventListener('change', (e) => {
      const file = e.target.files[0];
      e.target.value = '';
      if (file) chooseInput(file);
    });
    document.addEventListener('dragover', (e) => {
      e.preventDefault();
      e.dataTransfer.dropEffect = busy || modal ? 'none' : 'copy';
    });
    document.addEventListener('drop', (e) => {
      e.preventDefault();
      if (busy || modal) return;
      const file = e.dataTransfer.files[0];
      if (file) chooseInput(file);
    });
    showSplash();
    document.body.classList.add('ready');
  }

  return {
    boot, setEnumerations, addControl, setWindow, getText, setText, getCheck, setCheck, enable, isEnabled,
    setSliderRange, setSliderPos, getSliderPos, setProgressRange, setProgressPos,
    showWarning, setPeek, setAddress, frontEndButton, start, chooseInput, pickedOutput,
    focusControl: (index) => { const c = controls[index]; if (c) c.el.focus(); },
    clickControl: (index) => { const c = controls[index]; if (c) c.el.click(); },
    // What the tests and the benchmark look at.
    isEnabledId: (id) => byId.has(id) && !byId.get(id).box.classList.contains('disabled'),
    progressShown: () => ({ pos: progress.pos, min: progress.min, max: progress.max }),
    warnings: () => warnings.slice(),
    // Removes the controls, so that a test can build the window afresh.
    clear: () => {
      $('client').replaceChildren();
      controls.length = 0;
      byId.clear();
      warnings.length = 0;
      closeModal();
    },
    state: () => ({
      modal, busy, progress: progress.shown.slice(), runs: { ...runs }, sliceBytes: kSliceBytes,
      build: { ...build },
    }),
    lastDownload: () => lastDownloadBlob,
    module: () => M,
    // A test's message to the run's worker, answered by its next message.
    askWorker: (message) => new Promise((resolve) => {
      const before = worker.onmessage;
      worker.onmessage = (e) => { worker.onmessage = before; resolve(e.data); };
      worker.postMessage(message);
    }),
    resetProgressLog: () => { progress.shown.length = 0; },
  };
})();

