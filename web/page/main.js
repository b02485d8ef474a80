// The page's controls around the walk.
import { $, query, start } from './walk.js';

$('again').addEventListener('click', e => { e.preventDefault(); start(); });

document.addEventListener('dragover', e => { e.preventDefault(); document.body.classList.add('dropping'); });
document.addEventListener('dragleave', () => document.body.classList.remove('dropping'));
document.addEventListener('drop', e => {
  e.preventDefault();
  document.body.classList.remove('dropping');
  const file = e.dataTransfer.files[0];
  if (file) file.arrayBuffer().then(buffer => start({ recording: new Uint8Array(buffer) }));
});

// ?edit opens the editor (editor.js) instead of a walk.
if (!query.has('edit')) start();
