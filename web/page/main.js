// The page's controls around the walk.
import { $, start } from './walk.js';
import './shell.js';
import './files.js';
import './touch.js';

$('again').addEventListener('click', e => { e.preventDefault(); start(); });

start();
