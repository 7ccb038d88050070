// SPDX-License-Identifier: MIT
// The page's side of the program, put together: the window's start, the
// buttons the page itself answers, and SkelvanePage, the object through
// which the module calls the page (the form operations) and the tests look
// at it. Every rule of the form runs in the module; the page's modules only
// show what the module sets and tell it what the user did:
//   state.js         what they share; the passing of strings to the module
//   form.js          the controls and the form operations on them
//   slider.js        the padding slider
//   dialogs.js       the warning box, the splash, and the hold of a box
//   help.js          the help window
//   keyboard.js      the window's keys and a box's
//   files.js         the input, the picked output, the download
//   run.js           a run, in the run's worker
//   peek.js          the peek panel
//   plot.js          the plot of the first values and their histogram
//   guess.js         the layout guess, and F6 between the window and the panels
//   address.js       the settings in the address's fragment
//   module_build.js  the module build the probe picks
//   panel.js         the panel of the command line's other settings
// start.js starts the page; a test page imports this module without it.
import { $, enums, page, setEnumerations } from './state.js';
import {
  addControl, clearControls, clickControl, enable, focusControl, getCheck, getText, isEnabled,
  isEnabledId, progressLog, progressShown, resetProgressLog, setCheck, setProgressPos,
  setProgressRange, setText,
} from './form.js';
import { getSliderPos, setSliderPos, setSliderRange } from './slider.js';
import { closeModal, listenToDialogs, showSplash, showWarning, warnings } from './dialogs.js';
import { buildHelp, openHelp } from './help.js';
import { captureKeys } from './keyboard.js';
import {
  browseOutput, chooseInput, lastDownloadBytes, listenForFiles, pickedOutput,
} from './files.js';
import { askWorker, kSliceBytes, manipulate, runs, startWorker } from './run.js';
import { setPeek } from './peek.js';
import { listenToPlot, plotState } from './plot.js';
import { guessState, listenToGuess, setGuessExtrasHandler } from './guess.js';
import { followAddress, openedFragment, setAddress } from './address.js';
import { build, loadModule, showBuild } from './module_build.js';
import {
  applyRecordSettings, buildPanel, readHead, setPanel, setPanelBusy,
} from './panel.js';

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

// The buttons whose action is the page's, not the form's.
function frontEndButton(id) {
  const { Id } = enums;
  switch (id) {
    case Id.BrowseInput: $('file-picker').click(); break;
    case Id.BrowseOutput: browseOutput(); break;
    case Id.HelpButton: openHelp(0); break;
    case Id.About: openHelp(2); break;
    case Id.Manipulate: Promise.resolve().then(manipulate); break;
    default: break;
  }
}

// A guessed layout's settings that the window has none for (a named
// format, the bit order, the words' byte order, sign padding, a header)
// set in the panel "More settings" as a user would set them; the panel's
// other record settings back at their defaults, so that a plain candidate
// picked after a format reads plainly. The panel takes every one.
function guessToPanel(c) {
  const plain = !c.format;
  applyRecordSettings({
    format: plain ? null : c.format,
    fields: null,
    bitOrder: plain ? c.bitOrder : null,
    inputOrder: plain && c.wordOrder && c.wordOrder !== 'none' ? c.wordOrder : null,
    pad: c.signed ? 'sign' : null,
    skip: c.skipBytes > 0 ? String(c.skipBytes) : null,
    count: null,
  });
  return [];
}

function start(module) {
  page.M = module;
  setGuessExtrasHandler(guessToPanel);
  const fragment = openedFragment();
  buildPanel();
  const [baseX, baseY] = measureUnits();
  page.M._skv_start(baseX, baseY);
  followAddress(fragment);
  buildHelp();
  captureKeys();
  listenToDialogs();
  listenForFiles();
  listenToPlot();
  listenToGuess();
  showSplash();
  document.body.classList.add('ready');
}

export async function boot() {
  // After one visit the page loads and runs with no server.
  if ('serviceWorker' in navigator) {
    navigator.serviceWorker.register('service_worker.js').catch(() => {});
  }
  const module = await loadModule();
  build.level = module.UTF8ToString(module._skv_kernel_level());
  startWorker(build.script);
  start(module);
  showBuild();
}

export const SkelvanePage = {
  boot, setEnumerations, addControl, setWindow, getText, setText, getCheck, setCheck, enable,
  isEnabled, setSliderRange, setSliderPos, getSliderPos, setProgressRange, setProgressPos,
  showWarning, setPeek, setAddress, frontEndButton, start, chooseInput, pickedOutput,
  focusControl, clickControl, setGuessExtrasHandler, guessToPanel, setPanel, readHead,
  setPanelBusy, applyRecordSettings,
  // What the tests and the benchmark look at.
  isEnabledId,
  progressShown,
  plotState,
  guessState,
  warnings: () => warnings.slice(),
  // Removes the controls, so that a test can build the window afresh.
  clear: () => {
    clearControls();
    warnings.length = 0;
    closeModal();
  },
  state: () => ({
    modal: page.modal, busy: page.busy, progress: progressLog(), runs: { ...runs },
    sliceBytes: kSliceBytes, build: { ...build },
  }),
  lastDownload: lastDownloadBytes,
  module: () => page.M,
  askWorker,
  resetProgressLog,
};

// The module's calls (EM_JS) and the tests find the page under this name.
globalThis.SkelvanePage = SkelvanePage;
