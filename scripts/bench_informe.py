"""Prints benchmark figures beside their references from the same run.

A benchmark declares its reference by name: `BM_X/arg` is compared with every
`BM_<Ref>/arg` listed for it in REFERENCIAS, and the ratio to the best
reference is shown. Figures without a reference are printed alone."""
import json
import sys

REFERENCIAS = {
    "BM_CanalSellar": ["BM_SodioSellar", "BM_OpenSSLSellar"],
    "BM_CanalAbrir": ["BM_SodioAbrir", "BM_OpenSSLAbrir"],
    "BM_Apreton": ["BM_CuatroMultiplicaciones"],
    "BM_ArchivoSellado": ["BM_CopiaTcp"],
    "BM_PeticionEntornoRed": ["BM_PeticionBeastDirecta"],
    "BM_SesionRele": ["BM_SesionTcp"],
    "BM_CanalPagina": ["BM_SocketLocal"],
}

# Counters Google Benchmark writes for every run; the others are a
# benchmark's own figures and are printed after it.
PROPIOS_NO = {"name", "run_name", "run_type", "repetitions", "repetition_index", "threads", "iterations",
              "real_time", "cpu_time", "time_unit", "bytes_per_second", "items_per_second", "family_index",
              "per_family_instance_index", "aggregate_name", "aggregate_unit", "label", "error_occurred",
              "error_message"}


def figura(b):
    if "bytes_per_second" in b:
        return b["bytes_per_second"] / 1e6, "MB/s", True
    if "items_per_second" in b:
        return b["items_per_second"], "/s", True
    escala = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b.get("time_unit", "ns")]
    return b["real_time"] * escala, "ms", False


def main(archivos):
    for archivo in archivos:
        datos = json.load(open(archivo))
        por_nombre = {b["name"].replace("/real_time", ""): b for b in datos["benchmarks"]}
        print(f"== {archivo.rsplit('/', 1)[-1].removesuffix('.json')}")
        usados = {r for refs in REFERENCIAS.values() for r in refs}
        for nombre, b in por_nombre.items():
            base, _, arg = nombre.partition("/")
            if base in usados:
                continue
            valor, unidad, mas_es_mejor = figura(b)
            linea = f"{nombre:40s} {valor:12.3f} {unidad}"
            for ref in REFERENCIAS.get(base, []):
                r = por_nombre.get(ref + ("/" + arg if arg else ""))
                if not r:
                    continue
                rv, ru, _ = figura(r)
                cociente = valor / rv if mas_es_mejor else rv / valor
                linea += f" | {ref}: {rv:.3f} {ru} (x{cociente:.2f})"
            extras = {k: v for k, v in b.items() if k not in PROPIOS_NO and isinstance(v, (int, float))}
            if extras:
                linea += "  [" + ", ".join(f"{k}={v:.3g}" for k, v in extras.items()) + "]"
            print(linea)


if __name__ == "__main__":
    main(sys.argv[1:])
