// The dialogs' checks that need no document: e-mail forms, password
// lengths, the configured server's host and the unattended summary. The
// tests run it under node.

export const largoClaveCuenta = 12;
export const largoClaveDesatendido = 8;

// Account forms: one at sign, and a dot in the part after it.
export function formatoCorreo(texto) {
  return /^[^\s@]+@[^\s@]+\.[^\s@]+$/u.test(String(texto ?? '').trim());
}

// The technician form allows further at signs.
export function correoTecnico(texto) {
  return /^\S+@\S+\.\S+$/u.test(String(texto ?? '').trim());
}

// Account passwords count UTF-16 units; unattended ones count code points.
export function claveCuentaValida(clave) {
  return String(clave ?? '').length >= largoClaveCuenta;
}

export function claveDesatendidoValida(clave) {
  return [...String(clave ?? '')].length >= largoClaveDesatendido;
}

export function hostServidor(servidor) {
  return String(servidor ?? '').trim().toLowerCase().replace(/^[a-z]+:\/\//, '').split(/[:/?#]/)[0];
}

// The warning of a log-in dialog, or '' when the password goes to the
// built-in server (`porOmision`, a host name) or nowhere.
export function avisoServidorAjeno(servidor, porOmision) {
  const host = hostServidor(servidor);
  const propio = hostServidor(porOmision);
  if (!host || host === propio) return '';
  return `Tu clave va a ${host}, el servidor que está en Ajustes, no a ${propio}. Escríbela solo si confías en ese servidor.`;
}

function soloTexto(valor) {
  return typeof valor === 'string' ? valor : '';
}

// What the home screen's unattended block shows for a status record; null
// when the machine has no accounts.
export function resumenDesatendido(r) {
  if (!r?.conCuentas) return null;
  if (r.empresa && typeof r.empresa === 'object') {
    const nombre = soloTexto(r.empresa.nombre);
    const grupo = soloTexto(r.empresa.grupo);
    return {
      estado: grupo ? `${nombre} · ${grupo}` : nombre,
      boton: 'Salir de la empresa',
      titulo: 'Sus técnicos entran sin que haya nadie, con su correo y su clave. Brelm Vurno se abre solo al iniciar sesión.',
    };
  }
  if (r.cuenta && r.desatendido) {
    return {
      estado: 'Activo',
      boton: 'Desactivar',
      titulo: 'Entras desde tus otros equipos con tu cuenta y la clave. Brelm Vurno se abre solo al iniciar sesión.',
    };
  }
  if (r.cuenta) {
    return {
      estado: 'Desactivado',
      boton: 'Activar',
      titulo: 'Entra a este equipo desde tus otros equipos sin que haya nadie, o únelo a una empresa.',
    };
  }
  return {
    estado: 'Desactivado',
    boton: 'Unir a una empresa',
    titulo: 'Si es un equipo de una empresa, únelo con el código que te dieron.',
  };
}

export function notaInscrito(nombreEmpresa) {
  return `Listo: este equipo es de ${nombreEmpresa || 'la empresa'}. Sus técnicos entran con su correo y su clave, y desde aquí también se entra a los demás.`;
}
