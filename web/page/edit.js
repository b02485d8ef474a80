// The editor's door. The editor (editor.js, its map and its engine) loads
// when it is first opened, by E, the edit button or ?edit, so that a walk's
// page waits for none of it; from then on the editor takes its keys itself.
import { query } from './walk.js';

let editor = null;

function open() {
  if (!editor) editor = import('./editor.js').then(m => m.showView('edit'));
}

document.body.dataset.view = query.has('edit') ? 'edit' : 'walk';
document.addEventListener('keydown', e => {
  if (!editor && !e.ctrlKey && !e.altKey && !e.metaKey && (e.key === 'e' || e.key === 'E')) open();
});
document.getElementById('walk-edit').addEventListener('click', () => { if (!editor) open(); });
if (query.has('edit')) open();
