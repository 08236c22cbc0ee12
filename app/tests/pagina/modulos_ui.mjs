// Node 18, Debian 12's, reads a .js file as CommonJS unless a package.json
// beside it says "type": "module"; the page's files are ES modules and app/ui
// carries nothing but the page, so the tests tell node how to read them here.
// Loaded with --import: registers itself, then serves as the loading hook.
import { register } from 'node:module';
import { isMainThread } from 'node:worker_threads';

const carpetaUi = new URL('../../ui/', import.meta.url).href;

if (isMainThread) register(import.meta.url);

export async function load(url, context, nextLoad) {
  if (url.startsWith(carpetaUi) && url.endsWith('.js')) return nextLoad(url, { ...context, format: 'module' });
  return nextLoad(url, context);
}
