// The page's controls around the walk.
import { $, start } from './walk.js';
import './capture.js';
import { openLink } from './kept.js';

$('again').addEventListener('click', e => { e.preventDefault(); start(); });

document.addEventListener('dragover', e => { e.preventDefault(); document.body.classList.add('dropping'); });
document.addEventListener('dragleave', () => document.body.classList.remove('dropping'));
document.addEventListener('drop', e => {
  e.preventDefault();
  document.body.classList.remove('dropping');
  const file = e.dataTransfer.files[0];
  if (file) file.arrayBuffer().then(buffer => start({ recording: new Uint8Array(buffer) }));
});

// A link's walk or world, or else a walk of the shipped world.
openLink(location.hash).then(opened => { if (!opened) start(); });
