// SPDX-License-Identifier: MIT
// The padding slider: a scroll bar with two arrows, a track and a thumb,
// whose presses and drags go to the module as the platform's scroll codes.
import { enums, page } from './state.js';

const slider = { min: 0, max: 0, pos: 0, el: null, thumb: null, track: null };

export function buildScrollBar() {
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

  const { Scroll } = enums;
  let repeat = null;
  let dragging = null;
  const stop = () => {
    if (repeat !== null) clearInterval(repeat), clearTimeout(repeat);
    repeat = null;
  };
  const scroll = (code, thumbPosition = 0) => page.M._skv_hscroll(code, thumbPosition);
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
    if (page.busy || bar.classList.contains('disabled') || e.button !== 0) return;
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

export function setSliderRange(minimum, maximum) {
  slider.min = minimum;
  slider.max = Math.max(minimum, maximum);
  slider.pos = Math.max(slider.min, Math.min(slider.max, slider.pos));
  drawSlider();
}

// The bar keeps its position inside its range, as the platform's does.
export function setSliderPos(position) {
  slider.pos = Math.max(slider.min, Math.min(slider.max, position));
  drawSlider();
}

export function getSliderPos() { return slider.pos; }
