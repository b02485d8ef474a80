// What the page says and offers around a walk: one notice at a time (a
// file refused, a world taken or refused), dump.out when the walk wrote
// one, and fullscreen on Alt+Enter when no walk has the keys.
import { $, events, world } from './walk.js';

let noticeWalk = null; // the walk the notice speaks of

// The notice, kept until another walk than `walk` starts.
export function say(text, walk = document.body.dataset.walk) {
  $('notice').textContent = text;
  noticeWalk = walk;
}

events.addEventListener('start', () => {
  if (noticeWalk !== document.body.dataset.walk) say('');
  const dump = $('dump');
  if (dump.href) URL.revokeObjectURL(dump.href);
  dump.removeAttribute('href');
  dump.hidden = true;
});

events.addEventListener('end', e => {
  const { module, status } = e.detail;
  if (!module) return;
  try {
    const bytes = module.FS.readFile('/world/dump.out');
    $('dump').href = URL.createObjectURL(new Blob([bytes], { type: 'text/plain' }));
    $('dump').hidden = false;
  } catch (error) {
    // No D ended this walk.
  }
  if (status && world) say('the program refused this world: ' + refusal());
});

// The program's last word on standard output (its fatal error) and all it
// said on standard error.
function refusal() {
  const out = $('stdout').textContent.trim().split('\n');
  return [out[out.length - 1], $('stderr').textContent.trim()].filter(t => t).join('\n');
}

// The walk's own Alt+Enter goes to the program's host keys; this one is for
// the page without a walk (ended, or the focus on one of its controls).
document.addEventListener('keydown', e => {
  if (e.defaultPrevented || !e.altKey || e.ctrlKey || e.repeat) return;
  if (e.code !== 'Enter' && e.code !== 'NumpadEnter') return;
  e.preventDefault();
  if (document.fullscreenElement) document.exitFullscreen();
  else document.documentElement.requestFullscreen().catch(() => {});
});
