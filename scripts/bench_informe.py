"""Prints benchmark figures beside their references from the same run.

A benchmark declares its reference by name: `BM_X/arg` is compared with every
`BM_<Ref>/arg` listed for it in REFERENCIAS (a listed name with its own
"/arg" is that one figure, from any file of the run), and the ratio to the
best reference is shown. Figures without a reference are printed alone.

Then the table of goals: each row of METAS with its figure, its reference
from the same run, the ratio and the goal, marked "cumple" or "NO", so a
regression shows at a glance."""
import json
import sys

REFERENCIAS = {
    "BM_CanalPaginaPedidos": ["BM_SocketLocal"],
    "BM_CanalSellar": ["BM_SodioSellar", "BM_OpenSSLSellar", "BM_SocketDesnudo"],
    "BM_CanalAbrir": ["BM_SodioAbrir", "BM_OpenSSLAbrir"],
    "BM_CanalSellarMemoria": ["BM_SodioSellar", "BM_OpenSSLSellar"],
    "BM_CanalAbrirMemoria": ["BM_SodioAbrir", "BM_OpenSSLAbrir"],
    "BM_Apreton": ["BM_CuatroMultiplicaciones"],
    "BM_ArchivoSellado": ["BM_CopiaTcp"],
    "BM_PeticionEntornoRed": ["BM_PeticionBeastDirecta"],
    "BM_SesionRele": ["BM_SesionTcp", "BM_WsEco"],
    "BM_CanalPagina": ["BM_SocketLocal"],
    # The two-window session beside the session view's own figure: frames
    # drawn per second from the bridge alone (H.264, as the session sends).
    "BM_Extremo": ["BM_DibujarPagina/codec:2"],
}

# Counters Google Benchmark writes for every run; the others are a
# benchmark's own figures and are printed after it.
PROPIOS_NO = {"name", "run_name", "run_type", "repetitions", "repetition_index", "threads", "iterations",
              "real_time", "cpu_time", "time_unit", "bytes_per_second", "items_per_second", "family_index",
              "per_family_instance_index", "aggregate_name", "aggregate_unit", "label", "error_occurred",
              "error_message"}


# (row, our figures, reference figures, how the ratio is taken, goal).
# Kinds: "caudal" ours / reference in bytes per second (more is better);
# "tiempo" our time / the sum of the reference times (less is better);
# "rapidez" the sum of the reference times / our time (more is better);
# "valor:<counter>" our counter alone (no reference);
# "contador:<counter>" our counter / the sum of the references' (less is
# better). A row without a goal (None) is shown for comparison only.
METAS = [
    ("canal, sellar 32 KiB", ["BM_CanalSellar/32768"], ["BM_OpenSSLSellar/32768"], "caudal", ">=", 0.85),
    ("canal, abrir 32 KiB", ["BM_CanalAbrir/32768"], ["BM_OpenSSLAbrir/32768"], "caudal", ">=", 0.85),
    ("canal, sellar 1 MiB", ["BM_CanalSellar/1048576"], ["BM_OpenSSLSellar/1048576"], "caudal", ">=", 0.85),
    ("canal, sellar 1 KiB", ["BM_CanalSellar/1024"], ["BM_SodioSellar/1024"], "caudal", ">=", 0.6),
    # Beside the bare socket send plus the sealing in memory: how near the
    # figures above are to what one send per message allows.
    ("canal, sellar 32 KiB frente a enviar + sellar", ["BM_CanalSellar/32768"],
     ["BM_SocketDesnudo/32768", "BM_OpenSSLSellar/32768"], "rapidez", ">=", 0.9),
    ("canal, sellar 1 KiB frente a enviar + sellar", ["BM_CanalSellar/1024"],
     ["BM_SocketDesnudo/1024", "BM_SodioSellar/1024"], "rapidez", ">=", 0.9),
    # The same without the socket: what of the figures above is the kernel's.
    ("canal en memoria, sellar 32 KiB", ["BM_CanalSellarMemoria/32768"], ["BM_OpenSSLSellar/32768"], "caudal",
     ">=", 0.85),
    ("canal en memoria, abrir 32 KiB", ["BM_CanalAbrirMemoria/32768"], ["BM_OpenSSLAbrir/32768"], "caudal",
     ">=", 0.85),
    ("canal en memoria, sellar 1 KiB", ["BM_CanalSellarMemoria/1024"], ["BM_SodioSellar/1024"], "caudal", ">=",
     0.6),
    ("relevo, mensajes de 1 MiB", ["BM_SesionRele/1048576"], ["BM_SesionTcp/1048576"], "caudal", ">=", 0.7),
    ("relevo, mensajes de 32 KiB", ["BM_SesionRele/32768"], ["BM_SesionTcp/32768"], "caudal", ">=", 0.7),
    # Beside one bare WebSocket echo: what of the relay's cost is the
    # WebSocket layer's own (the relay crosses it four times).
    ("relevo frente a un eco WebSocket, 1 MiB", ["BM_SesionRele/1048576"], ["BM_WsEco/1048576"], "caudal",
     ">=", 0.25),
    ("flujo QUIC", ["BM_QuicDirecta"], ["BM_TcpBucleLocal"], "caudal", ">=", 0.7),
    ("un cuadro por QUIC", ["BM_CuadroQuicDirecta"], ["BM_CuadroTcpBucleLocal"], "tiempo", "<=", 1.5),
    ("captura X11, 1920x1080", ["BM_Captura"], ["BM_Bare_XShmGetImage"], "tiempo", "<=", 1.1),
    ("cadena H.264, 1920x1080 a 1600x900", ["BM_CadenaH264"],
     ["BM_Bare_XShmGetImage", "BM_Bare_ARGBScale", "BM_Bare_ARGBToI420", "BM_Bare_OpenH264/hilos:1"],
     "tiempo", "<=", 1.05),
    ("cadena H.264, cuadros por segundo", ["BM_CadenaH264"], [], "valor:cuadros/s", ">=", 55),
    ("escena de tecleo H.264, % de un núcleo", ["BM_EscenaTecleo/codec:2/hilos:-1/entera:0"], [],
     "valor:nucleo_a_30fps_%", "<=", 30),
    # Beside the bare encoder calls on the scene's own pictures: what the
    # capture, the compare, the scaling and the conversion add to it.
    ("escena de tecleo H.264 frente al codificador solo", ["BM_EscenaTecleo/codec:2/hilos:-1/entera:0"],
     ["BM_Bare_OpenH264Tecleo"], "contador:cpu_ms/cuadro", "<=", 1.3),
    ("  lo mismo preparando cada imagen entera", ["BM_EscenaTecleo/codec:2/hilos:-1/entera:1"],
     ["BM_Bare_OpenH264Tecleo"], "contador:cpu_ms/cuadro", "<=", 1.3),
    ("RGBA a I420 (fórmulas exactas)", ["BM_Convertir"], ["BM_Bare_ARGBToI420"], "tiempo", "<=", 1.5),
    ("cadena JPEG", ["BM_CadenaJpeg"], ["BM_Bare_XShmGetImage", "BM_Bare_ARGBScale", "BM_Bare_TjCompress2"],
     "rapidez", ">=", 0.9),
    ("apretón, ambos lados", ["BM_Apreton"], ["BM_CuatroMultiplicaciones"], "rapidez", ">=", 0.8),
    ("cuadros a la página, 300 KB seguidos", ["BM_CanalPagina/KB:300/manual_time"],
     ["BM_SocketLocal/KB:300/manual_time"], "caudal", ">=", 0.8),
    ("  lo mismo por pedidos de la página", ["BM_CanalPaginaPedidos/KB:300/manual_time"],
     ["BM_SocketLocal/KB:300/manual_time"], "caudal", ">=", 0.8),
    ("cuadros a la página, 300 KB a 60/s", ["BM_CanalPagina60/KB:300/manual_time"], [],
     "valor:cuadros_por_s", ">=", 59),
    ("  p99 ms de la espera", ["BM_CanalPagina60/KB:300/manual_time"], [], "valor:p99_ms", "<=", 33),
    ("  p99 ms por pedidos de la página", ["BM_CanalPaginaPedidos60/KB:300/manual_time"], [], "valor:p99_ms", "<=",
     33),
    # The two-window session: a change on the host's screen until the
    # viewer's page has drawn it, beside a key until the host's X client
    # has it. The goal is two frame periods by address on loopback.
    ("pantalla a la página, mediana, dirección", ["BM_Extremo/direccion"], [], "valor:pantalla_p50_ms", "<=", 66),
    ("  tecla al anfitrión, mediana, dirección", ["BM_Extremo/direccion"], [], "valor:tecla_p50_ms", None, None),
    ("pantalla a la página, mediana, relevo", ["BM_Extremo/relevo"], [], "valor:pantalla_p50_ms", None, None),
    ("  tecla al anfitrión, mediana, relevo", ["BM_Extremo/relevo"], [], "valor:tecla_p50_ms", None, None),
    ("pantalla a la página, mediana, directa", ["BM_Extremo/directa"], [], "valor:pantalla_p50_ms", None, None),
    ("  tecla al anfitrión, mediana, directa", ["BM_Extremo/directa"], [], "valor:tecla_p50_ms", None, None),
]


def nombre_corto(nombre):
    """BM_X/arg without the harness's own parts (real_time, iterations:N)."""
    partes = [p for p in nombre.split("/") if p != "real_time" and not p.startswith("iterations:")]
    return "/".join(partes)


def milisegundos(b):
    escala = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b.get("time_unit", "ns")]
    return b["real_time"] * escala


def duracion(ms):
    return f"{ms * 1e3:.1f} µs" if ms < 0.1 else f"{ms:.3f} ms"


def metas(todos):
    print("== metas")
    print(f"{'fila':40s} {'figura':>14s} {'referencia':>14s} {'cociente':>9s}  meta")
    for fila, nuestros, refs, tipo, op, meta in METAS:
        if any(n not in todos for n in nuestros + refs):
            print(f"{fila:40s} {'(no medida)':>14s}")
            continue
        if any(todos[n].get("error_occurred") for n in nuestros + refs):
            print(f"{fila:40s} {'(falló)':>14s}")
            continue
        b = todos[nuestros[0]]
        if tipo.startswith("valor:"):
            clave = tipo.split(":", 1)[1]
            if clave not in b:
                print(f"{fila:40s} {'(no medida)':>14s}")
                continue
            cociente = b[clave]
            fig, ref = f"{cociente:.1f}", "-"
        elif tipo.startswith("contador:"):
            clave = tipo.split(":", 1)[1]
            if clave not in b or any(clave not in todos[r] for r in refs):
                print(f"{fila:40s} {'(no medida)':>14s}")
                continue
            nuestro, referencia = b[clave], sum(todos[r][clave] for r in refs)
            cociente = nuestro / referencia
            fig, ref = f"{nuestro:.2f}", f"{referencia:.2f}"
        elif tipo == "caudal":
            nuestro = b["bytes_per_second"] / 1e6
            referencia = todos[refs[0]]["bytes_per_second"] / 1e6
            cociente = nuestro / referencia
            fig, ref = f"{nuestro:.0f} MB/s", f"{referencia:.0f} MB/s"
        else:
            nuestro = milisegundos(b)
            referencia = sum(milisegundos(todos[r]) for r in refs)
            cociente = nuestro / referencia if tipo == "tiempo" else referencia / nuestro
            fig, ref = duracion(nuestro), duracion(referencia)
        if meta is None:
            print(f"{fila:40s} {fig:>14s} {ref:>14s} {cociente:9.2f}  -")
            continue
        cumple = cociente >= meta if op == ">=" else cociente <= meta
        print(f"{fila:40s} {fig:>14s} {ref:>14s} {cociente:9.2f}  {op} {meta}  {'cumple' if cumple else 'NO'}")


def figura(b):
    if "bytes_per_second" in b:
        return b["bytes_per_second"] / 1e6, "MB/s", True
    if "items_per_second" in b:
        return b["items_per_second"], "/s", True
    escala = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b.get("time_unit", "ns")]
    return b["real_time"] * escala, "ms", False


def buscar(todos, nombre):
    """The figure called `nombre`, or one whose name goes on after it with "/"."""
    if nombre in todos:
        return todos[nombre]
    return next((b for n, b in todos.items() if n.startswith(nombre + "/")), None)


def main(archivos):
    todos, por_archivo = {}, []
    for archivo in archivos:
        texto = open(archivo).read()
        if not texto.strip():
            continue  # a program none of whose benchmarks the filter chose
        datos = json.loads(texto)
        por_nombre = {nombre_corto(b["name"]): b for b in datos["benchmarks"]}
        todos.update(por_nombre)
        por_archivo.append((archivo, por_nombre))
    for archivo, por_nombre in por_archivo:
        print(f"== {archivo.rsplit('/', 1)[-1].removesuffix('.json')}")
        usados = {r for refs in REFERENCIAS.values() for r in refs}
        for nombre, b in por_nombre.items():
            base, _, arg = nombre.partition("/")
            if base in usados:
                continue
            valor, unidad, mas_es_mejor = figura(b)
            linea = f"{nombre:40s} {valor:12.3f} {unidad}"
            for ref in REFERENCIAS.get(base, []):
                r = buscar(todos, ref) if "/" in ref else por_nombre.get(ref + ("/" + arg if arg else ""))
                if not r:
                    continue
                rv, ru, _ = figura(r)
                if not valor or not rv or b.get("error_occurred") or r.get("error_occurred"):
                    # A benchmark that stopped on an error reports nothing to divide.
                    linea += f" | {ref}: {rv:.3f} {ru} (sin cociente)"
                    continue
                cociente = valor / rv if mas_es_mejor else rv / valor
                linea += f" | {ref}: {rv:.3f} {ru} (x{cociente:.2f})"
            extras = {k: v for k, v in b.items() if k not in PROPIOS_NO and isinstance(v, (int, float))}
            if extras:
                linea += "  [" + ", ".join(f"{k}={v:.3g}" for k, v in extras.items()) + "]"
            print(linea)
    metas(todos)


if __name__ == "__main__":
    main(sys.argv[1:])
