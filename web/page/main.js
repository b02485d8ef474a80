// The page's controls around the walk.
import { $, query, start } from './walk.js';
import './shell.js';
import './files.js';
import './touch.js';
import './capture.js';
import { openLink } from './kept.js';

$('again').addEventListener('click', e => { e.preventDefault(); start(); });

// A link's walk or world, or else a walk of the shipped world; ?edit opens
// the editor (editor.js) instead, which reads a link itself.
if (!query.has('edit')) openLink(location.hash).then(opened => { if (!opened) start(); });
