import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  formatoCorreo, correoTecnico, claveCuentaValida, claveDesatendidoValida, hostServidor,
  avisoServidorAjeno, resumenDesatendido, notaInscrito,
} from '../../ui/js/dialogos_reglas.js';

test('e-mail rules of the account and technician forms', () => {
  const casos = [
    // text, account rule, technician rule
    ['ana@example.com', true, true],
    ['  ana@example.com  ', true, true],
    ['ana.example.com', false, false],
    ['a@b@c.d', false, true],
    ['ana@example', false, false],
    ['ana @example.com', false, false],
    ['ana@.com', false, false],
    ['', false, false],
  ];
  for (const [texto, cuenta, tecnico] of casos) {
    assert.equal(formatoCorreo(texto), cuenta, `cuenta: ${texto}`);
    assert.equal(correoTecnico(texto), tecnico, `técnico: ${texto}`);
  }
});

test('password lengths: UTF-16 units for the account, code points for unattended access', () => {
  const emoji = '😀';
  assert.equal(`${'a'.repeat(11)}${emoji}`.length, 13);
  assert.ok(claveCuentaValida(`${'a'.repeat(11)}${emoji}`));
  assert.ok(!claveCuentaValida('a'.repeat(11)));
  assert.ok(claveDesatendidoValida(`${'a'.repeat(7)}${emoji}`));
  assert.ok(!claveDesatendidoValida(`${'a'.repeat(6)}${emoji}`));
  assert.ok(!claveDesatendidoValida('a'.repeat(7)));
});

const servidorPorOmision = 'encuentro.brelmit.com';

test('the configured server\'s host and the warning', () => {
  const casos = [
    ['wss://Mi.Servidor:9000/x', 'mi.servidor'],
    ['  HTTPS://a.example?x#y ', 'a.example'],
    ['a.example/ruta', 'a.example'],
    ['b.example#frag', 'b.example'],
    ['10.0.0.1:47801', '10.0.0.1'],
    ['', ''],
  ];
  for (const [servidor, host] of casos) assert.equal(hostServidor(servidor), host, servidor);
  assert.equal(avisoServidorAjeno('wss://Mi.Servidor:9000/x', servidorPorOmision),
    `Tu clave va a mi.servidor, el servidor que está en Ajustes, no a ${servidorPorOmision}. Escríbela solo si confías en ese servidor.`);
  for (const sin of ['', '   ', null, servidorPorOmision, `wss://${servidorPorOmision.toUpperCase()}:443`]) {
    assert.equal(avisoServidorAjeno(sin, servidorPorOmision), '', String(sin));
  }
});

test('the four situations of the unattended summary', () => {
  const cuenta = { correo: 'ana@example.com', fundador: false };
  const casos = [
    [{ conCuentas: true, empresa: { nombre: 'Acme', grupo: 'Tiendas' }, desatendido: true }, 'Acme · Tiendas', 'Salir de la empresa'],
    [{ conCuentas: true, empresa: { nombre: 'Acme', grupo: null }, desatendido: true }, 'Acme', 'Salir de la empresa'],
    [{ conCuentas: true, cuenta, desatendido: true }, 'Activo', 'Desactivar'],
    [{ conCuentas: true, cuenta, desatendido: false }, 'Desactivado', 'Activar'],
    [{ conCuentas: true, cuenta: null, desatendido: false }, 'Desactivado', 'Unir a una empresa'],
  ];
  for (const [r, estado, boton] of casos) {
    const resumen = resumenDesatendido(r);
    assert.equal(resumen.estado, estado);
    assert.equal(resumen.boton, boton);
    assert.ok(resumen.titulo.length > 0);
  }
  assert.equal(resumenDesatendido({ conCuentas: false, cuenta }), null);
  assert.equal(notaInscrito(''), 'Listo: este equipo es de la empresa. Sus técnicos entran con su correo y su clave, y desde aquí también se entra a los demás.');
});
