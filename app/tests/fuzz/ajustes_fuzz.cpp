// "ajustes.json". Mode byte, low two bits:
//   0: the rest is the file's text; what is read writes out and reads back
//      as the same settings.
//   1: the rest is the file at start-up (`cargar_ajustes` on a scratch
//      folder): a usable file is taken as it is and left alone; any other is
//      kept aside byte for byte and replaced by fresh settings that read back.
//   2, 3: the rest builds settings (each text a length byte and its bytes,
//      so any byte can appear); written, they read back the same, with
//      invalid UTF-8 replaced.
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "texto/utf8.hpp"
#include "estado/ajustes.hpp"
#include "fuzz/objetivo.hpp"
#include "lib/id_equipo.hpp"

using namespace app;
using prueba::fuzz::exigir;

namespace {

nucleo::Identidad identidad_de(std::uint64_t id, std::uint8_t relleno) {
  nucleo::Identidad i;
  i.id = id;
  for (std::size_t k = 0; k < i.ficha.size(); ++k) i.ficha[k] = static_cast<std::uint8_t>(relleno + k);
  return i;
}

// The settings the file's text gives back.
void releer(const AjustesLeidos& leidos) {
  std::string texto = texto_ajustes(ajustes_de(leidos));
  exigir(!texto.empty() && texto.back() == '}');
  auto otra = leer_ajustes(texto);
  exigir(otra.has_value() && *otra == leidos);
}

std::optional<std::string> leer_archivo(const std::filesystem::path& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  if (!f) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void al_iniciar(std::string_view texto) {
  namespace fs = std::filesystem;
  const fs::path carpeta = prueba::fuzz::carpeta_de_trabajo() / "ajustes";
  const fs::path ruta = carpeta / std::string(NOMBRE_AJUSTES);
  fs::path danado = ruta;
  danado += std::string(SUFIJO_DANADO);
  fs::create_directories(carpeta);
  fs::remove(danado);
  {
    std::ofstream f(ruta, std::ios::binary | std::ios::trunc);
    f.write(texto.data(), static_cast<std::streamsize>(texto.size()));
    exigir(static_cast<bool>(f));
  }
  const AjustesFrescos frescos{identidad_de(987654321, 0xab), "vurno.example.org"};
  auto esperado = leer_ajustes(texto);
  AjustesLeidos cargados = cargar_ajustes(ruta, frescos);
  if (esperado) {
    exigir(cargados == *esperado);
    exigir(leer_archivo(ruta) == std::string(texto));  // a good file is never rewritten
    exigir(!fs::exists(danado));
    return;
  }
  exigir(cargados == (AjustesLeidos{frescos.identidad, frescos.servidor, std::nullopt, false, std::nullopt}));
  exigir(leer_archivo(danado) == std::string(texto));  // nothing of the old file is lost
  auto nuevo = leer_archivo(ruta);
  exigir(nuevo.has_value() && leer_ajustes(*nuevo) == cargados);
}

// Texts taken one by one: a length byte, then up to that many bytes.
class Trozos {
 public:
  Trozos(const std::uint8_t* datos, std::size_t n) : p_(datos), fin_(datos + n) {}
  std::string texto() {
    if (p_ == fin_) return {};
    const std::size_t pedido = *p_++;
    const std::size_t largo = std::min(pedido, static_cast<std::size_t>(fin_ - p_));
    std::string t(reinterpret_cast<const char*>(p_), largo);
    p_ += largo;
    return t;
  }
  std::uint8_t byte() { return p_ == fin_ ? 0 : *p_++; }

 private:
  const std::uint8_t* p_;
  const std::uint8_t* fin_;
};

void escritos(const std::uint8_t* datos, std::size_t n) {
  Trozos t(datos, n);
  const std::uint8_t banderas = t.byte();
  // Any nine-digit ID.
  const auto identidad = identidad_de(100000000 + t.byte() * 3529411ULL, t.byte());
  Ajustes a;
  a.identidad = encuentro::formatear_identidad(identidad);
  a.servidor = t.texto();
  if (banderas & 1) a.cuenta = Cuenta{t.texto(), (banderas & 2) != 0};
  a.desatendido = (banderas & 4) != 0;
  if (banderas & 8) {
    a.empresa = Empresa{t.texto(), std::nullopt};
    if (banderas & 16) a.empresa->grupo = t.texto();
  }
  auto leido = leer_ajustes(texto_ajustes(a));
  exigir(leido.has_value());
  auto limpio = [](const std::string& s) { return nucleo::utf8_con_reemplazos(s); };
  exigir(leido->identidad == identidad);
  exigir(leido->servidor == limpio(a.servidor));
  exigir(leido->desatendido == a.desatendido);
  exigir(leido->cuenta.has_value() == a.cuenta.has_value());
  if (a.cuenta) exigir(*leido->cuenta == (Cuenta{limpio(a.cuenta->correo), a.cuenta->fundador}));
  exigir(leido->empresa.has_value() == a.empresa.has_value());
  if (a.empresa) {
    exigir(leido->empresa->nombre == limpio(a.empresa->nombre));
    exigir(leido->empresa->grupo.has_value() == a.empresa->grupo.has_value());
    if (a.empresa->grupo) exigir(*leido->empresa->grupo == limpio(*a.empresa->grupo));
  }
  releer(*leido);
}

}  // namespace

VURNO_FUZZ(ajustes, 16384) {
  if (n == 0) return;
  const std::string_view texto = prueba::fuzz::como_texto(datos + 1, n - 1);
  switch (datos[0] & 3) {
    case 0:
      if (auto leidos = leer_ajustes(texto)) releer(*leidos);
      break;
    case 1:
      al_iniciar(texto);
      break;
    default:
      escritos(datos + 1, n - 1);
      break;
  }
}
