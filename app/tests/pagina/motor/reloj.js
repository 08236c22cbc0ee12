// Controllable clock for the page tests: Date.now and setInterval move only
// when the test says so (`__reloj.avanzar(ms)`), so the 15 s, 20 s, 5 min
// and 30 min rules run without waiting.
(() => {
  const real = Date.now.bind(Date);
  let desfase = 0;
  Date.now = () => real() + desfase;
  const relojes = [];
  let siguiente = 1;
  window.setInterval = (fn, ms) => {
    const t = { id: siguiente++, fn, ms, proximo: Date.now() + ms };
    relojes.push(t);
    return t.id;
  };
  window.clearInterval = (id) => {
    const i = relojes.findIndex((t) => t.id === id);
    if (i >= 0) relojes.splice(i, 1);
  };
  window.__reloj = {
    avanzar(ms) {
      const fin = Date.now() + ms;
      for (;;) {
        const t = relojes.filter((r) => r.proximo <= fin).sort((a, b) => a.proximo - b.proximo)[0];
        if (!t) break;
        desfase += Math.max(0, t.proximo - Date.now());
        t.proximo += t.ms;
        t.fn();
      }
      desfase += Math.max(0, fin - Date.now());
    },
  };
})();
