// The build joins the page's modules into one script: every module must keep
// to the forms it understands, and the joined text must be one valid module.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, existsSync, writeFileSync, mkdtempSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { tmpdir } from 'node:os';
import { execFileSync } from 'node:child_process';

const carpeta = new URL('../../ui/js/', import.meta.url).pathname;
const formaImport = /^import \{ ([\w, ]+) \} from '\.\/([\w-]+\.js)';$/;
const formaExport = /^export (?:async )?(?:function\*? |const |let |class )(\w+)/;

// The bridge module belongs to the window; until it exists, a declaration of
// its names stands in for it.
const puentePorOmision = [
  'export function invocar() {}', 'export function escuchar() {}', 'export class Canal {}',
  'export const ventana = {};', 'export function alSoltar() {}',
].join('\n');

function fuente(nombre) {
  const ruta = join(carpeta, nombre);
  if (nombre === 'puente.js' && !existsSync(ruta)) return puentePorOmision;
  return readFileSync(ruta, 'utf8');
}

function unir() {
  const orden = [];
  const vistos = new Set();
  const exportados = new Map();
  const visitar = (nombre) => {
    if (vistos.has(nombre)) return;
    vistos.add(nombre);
    const texto = fuente(nombre);
    const nombres = new Set();
    const cuerpo = [];
    const importados = [];
    for (const linea of texto.split('\n')) {
      if (/^\s*import\b/.test(linea) || /^\s*import\(/.test(linea)) {
        const m = formaImport.exec(linea);
        assert.ok(m, `${nombre}: import fuera de la forma de una línea: ${linea}`);
        importados.push([m[2], m[1].split(',').map((s) => s.trim())]);
        continue;
      }
      assert.ok(!/\bexport\s+default\b/.test(linea), `${nombre}: export default`);
      assert.ok(!/\bimport\s*\(/.test(linea), `${nombre}: import dinámico`);
      if (/^export \{.*\};$/.test(linea)) continue;
      const e = formaExport.exec(linea);
      if (e) nombres.add(e[1]);
      else assert.ok(!/^export\b/.test(linea), `${nombre}: export de forma desconocida: ${linea}`);
      cuerpo.push(linea.replace(/^export /, ''));
    }
    exportados.set(nombre, nombres);
    for (const [otro] of importados) visitar(otro);
    for (const [otro, lista] of importados) {
      for (const n of lista) assert.ok(exportados.get(otro).has(n), `${nombre} importa ${n}, que ${otro} no exporta`);
    }
    orden.push([nombre, cuerpo.join('\n')]);
  };
  visitar('principal.js');
  return orden;
}

test('the modules join into one valid module, dependencies first', () => {
  const orden = unir();
  const nombres = orden.map(([n]) => n);
  assert.equal(nombres.at(-1), 'principal.js');
  assert.ok(nombres.indexOf('formato.js') < nombres.indexOf('conexiones.js'));
  const dir = mkdtempSync(join(tmpdir(), 'vurno-pagina-'));
  try {
    const archivo = join(dir, 'index.mjs');
    writeFileSync(archivo, orden.map(([, cuerpo]) => cuerpo).join('\n'));
    // A name declared at the top of two modules is a syntax error here.
    execFileSync(process.execPath, ['--check', archivo], { stdio: 'pipe' });
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('every id the script looks up is in index.html, once', () => {
  const html = readFileSync(new URL('../../ui/index.html', import.meta.url), 'utf8');
  const idsHtml = [...html.matchAll(/\sid="([^"]+)"/g)].map((m) => m[1]);
  const repetidos = idsHtml.filter((id, i) => idsHtml.indexOf(id) !== i);
  assert.deepEqual(repetidos, []);
  const comun = readFileSync(join(carpeta, 'comun.js'), 'utf8');
  const tabla = comun.slice(comun.indexOf('const idsDeLaPagina'), comun.indexOf('];', comun.indexOf('const idsDeLaPagina')));
  const buscados = [...tabla.matchAll(/'([a-z0-9-]+)'/g)].map((m) => m[1]);
  assert.ok(buscados.length > 100);
  assert.deepEqual(buscados.filter((id) => !idsHtml.includes(id)), []);
  assert.match(html, /<html lang="es">/);
  assert.match(html, /<script type="module" src="\/assets\/index.js"><\/script>/);
  assert.match(html, /<link rel="stylesheet" href="\/assets\/index.css">/);
});
