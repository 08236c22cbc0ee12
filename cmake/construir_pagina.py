#!/usr/bin/python3
"""Builds the page of app/ui into the form the program serves.

The script modules under js/ become one module (dependency order from
principal.js, relative imports removed, `export` dropped); the style sheet
and the bundle get names with a content hash; index.html is rewritten to
them. Writes the built files, the GResource description listing them and a
C++ source with the script hash and the names.

usage: construir_pagina.py <app/ui> <salida> <recursos.xml> <pagina.cpp> <servidor>

"@SERVIDOR_POR_OMISION@" in a script module becomes the default server of
the build, so the page and the back end name one text.
"""
import base64
import hashlib
import os
import re
import sys

IMPORTAR = re.compile(r"^\s*import\s*\{[^}]*\}\s*from\s*'(\./[^']+\.js)'\s*;?\s*$")
OTRO_IMPORT = re.compile(r"^\s*import\b")
EXPORTAR = re.compile(r"^(\s*)export\s+(?=(async\s+function|function|const|class|let)\b)")
EXPORTAR_LISTA = re.compile(r"^\s*export\s*\{[^}]*\}\s*;?\s*$")


def fallar(texto):
    sys.stderr.write("construir_pagina: " + texto + "\n")
    sys.exit(1)


def huella8(datos):
    # Eight characters of the URL-safe Base64 form of the SHA-256 digest.
    return base64.urlsafe_b64encode(hashlib.sha256(datos).digest()).decode()[:8]


def juntar_guiones(carpeta_js, servidor):
    orden, visto, en_curso = [], set(), set()

    def visitar(nombre):
        if nombre in visto:
            return
        if nombre in en_curso:
            fallar("importaciones en ciclo en " + nombre)
        en_curso.add(nombre)
        ruta = os.path.join(carpeta_js, nombre)
        if not os.path.isfile(ruta):
            fallar("falta js/" + nombre)
        with open(ruta, encoding="utf-8") as f:
            lineas = f.read().split("\n")
        cuerpo = []
        for linea in lineas:
            m = IMPORTAR.match(linea)
            if m:
                visitar(os.path.normpath(m.group(1)))
                continue
            if OTRO_IMPORT.match(linea) and "from" in linea:
                fallar("js/%s: importación que no es de la forma import { a } from './x.js';" % nombre)
            if re.match(r"^\s*export\s+default\b", linea):
                fallar("js/%s: export default" % nombre)
            if EXPORTAR_LISTA.match(linea):
                continue
            cuerpo.append(EXPORTAR.sub(r"\1", linea).replace("@SERVIDOR_POR_OMISION@", servidor))
        en_curso.discard(nombre)
        visto.add(nombre)
        orden.append((nombre, "\n".join(cuerpo).rstrip("\n") + "\n"))

    visitar("principal.js")
    return "".join("// %s\n%s" % (n, c) for n, c in orden).encode("utf-8")


def main():
    if len(sys.argv) != 6:
        fallar("uso: construir_pagina.py <app/ui> <salida> <recursos.xml> <pagina.cpp> <servidor>")
    ui, salida, xml, cpp, servidor = sys.argv[1:]
    if not re.fullmatch(r"[A-Za-z0-9.:\[\]/-]*", servidor):
        fallar("servidor por omisión con caracteres no permitidos: " + servidor)
    archivos = {}  # served path -> bytes

    guion = juntar_guiones(os.path.join(ui, "js"), servidor)
    ruta_guion = "/assets/index-%s.js" % huella8(guion)
    archivos[ruta_guion] = guion

    hoja_fuente = os.path.join(ui, "estilo.css")
    hoja = open(hoja_fuente, "rb").read() if os.path.isfile(hoja_fuente) else b""
    ruta_hoja = "/assets/index-%s.css" % huella8(hoja)
    archivos[ruta_hoja] = hoja

    for base, carpetas, nombres in os.walk(ui):
        carpetas.sort()
        relativa = os.path.relpath(base, ui)
        if relativa == "js" or relativa.startswith("js" + os.sep):
            continue
        for nombre in sorted(nombres):
            fuente = os.path.join(base, nombre)
            rel = os.path.relpath(fuente, ui).replace(os.sep, "/")
            if rel == "estilo.css":
                continue
            if rel.startswith("fuentes/"):
                servida = "/assets/" + nombre
            else:
                servida = "/" + rel
            if servida in archivos:
                fallar("dos archivos se sirven como " + servida)
            archivos[servida] = open(fuente, "rb").read()

    if "/index.html" not in archivos:
        fallar("falta index.html")
    pagina = archivos["/index.html"].decode("utf-8")
    huella = "'sha256-%s'" % base64.b64encode(hashlib.sha256(guion).digest()).decode()
    # The integrity attribute lets the engine hold the bundle to its hash.
    for viejo, nuevo in (('src="/assets/index.js"', 'src="%s" integrity="%s"' % (ruta_guion, huella[1:-1])),
                         ('href="/assets/index.css"', 'href="%s"' % ruta_hoja)):
        if pagina.count(viejo) != 1:
            fallar("index.html debe nombrar una vez " + viejo)
        pagina = pagina.replace(viejo, nuevo)
    archivos["/index.html"] = pagina.encode("utf-8")

    # Written only when changed, so an unchanged page does not rebuild.
    def escribir(ruta, datos):
        os.makedirs(os.path.dirname(ruta), exist_ok=True)
        if os.path.isfile(ruta) and open(ruta, "rb").read() == datos:
            return
        with open(ruta, "wb") as f:
            f.write(datos)

    for servida, datos in archivos.items():
        escribir(os.path.join(salida, servida.lstrip("/")), datos)
    # Files of an earlier build (older hashed names) leave the folder.
    for base, _, nombres in os.walk(salida):
        for nombre in nombres:
            ruta = os.path.join(base, nombre)
            if "/" + os.path.relpath(ruta, salida).replace(os.sep, "/") not in archivos:
                os.remove(ruta)
    partes = ['<?xml version="1.0" encoding="UTF-8"?>', "<gresources>", '  <gresource prefix="/">']
    for servida in sorted(archivos):
        partes.append('    <file compressed="true">%s</file>' % servida.lstrip("/"))
    partes += ["  </gresource>", "</gresources>", ""]
    escribir(xml, "\n".join(partes).encode("utf-8"))

    def c(texto):
        return '"' + texto.replace("\\", "\\\\").replace('"', '\\"') + '"'

    fuente = [
        "// Generated by cmake/construir_pagina.py from app/ui.",
        '#include "contexto/pagina.hpp"',
        "",
        "namespace app {",
        "",
        "const char* const RUTA_GUION = %s;" % c(ruta_guion),
        "const char* const RUTA_HOJA = %s;" % c(ruta_hoja),
        "const char* const HUELLA_GUION = %s;" % c(huella),
        "const std::vector<std::string_view>& rutas_pagina() {",
        "  static const std::vector<std::string_view> rutas = {",
    ]
    fuente += ["      %s," % c(r) for r in sorted(archivos)]
    fuente += ["  };", "  return rutas;", "}", "", "}  // namespace app", ""]
    escribir(cpp, "\n".join(fuente).encode("utf-8"))


main()
