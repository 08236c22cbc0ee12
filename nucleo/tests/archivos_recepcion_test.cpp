// Receiving files: partial files, overrun and short files, completion
// without replacing anything, and the incoming half of the transfers table.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

#include "apoyo/carpeta_temporal.hpp"
#include "apoyo/imprimir.hpp"
#include "archivos/recepcion.hpp"
#include "archivos/tabla.hpp"

using namespace nucleo;
namespace fs = std::filesystem;

namespace {

// The span points into the caller's text without copying it, so the text must live until the call
// that uses the span returns.
std::span<const std::uint8_t> bytes_de(std::string_view texto) {
  return {reinterpret_cast<const std::uint8_t*>(texto.data()), texto.size()};
}

// The receiving folder is two levels deep and does not exist at the start, so preparar_recepcion
// has to create it. Members are destroyed in reverse order: the table lets go of its receptions
// before the temporary folder goes.
class ArchivosRecepcion : public ::testing::Test {
 protected:
  prueba::CarpetaTemporal temporal;
  fs::path carpeta = temporal / "Brelm Vurno" / "dentro";
  TablaTransferencias tabla;

  // A failed ASSERT here leaves just this helper, and the test that called it goes on.
  void preparar(std::uint32_t id, std::string_view nombre, std::uint64_t tamano) {
    auto recepcion = preparar_recepcion(carpeta, nombre, tamano);
    ASSERT_TRUE(recepcion) << recepcion.error().message();
    tabla.registrar_recepcion(id, std::move(*recepcion));
  }
  // Directory order is unspecified, so the names are sorted before they are compared. The iterator
  // throws if the folder does not exist.
  std::vector<std::string> archivos() {
    std::vector<std::string> nombres;
    for (const auto& e : fs::directory_iterator(carpeta)) nombres.push_back(e.path().filename().string());
    std::sort(nombres.begin(), nombres.end());
    return nombres;
  }
};

TEST_F(ArchivosRecepcion, CreaLaCarpetaYElParcialSinReservarNada) {
  // The announced size is 1 TiB. Zero size and zero blocks below show that it is merely
  // remembered, with no disk space taken on the peer's word.
  preparar(1, "../informe.pdf", std::uint64_t{1} << 40);
  EXPECT_EQ(archivos(), std::vector<std::string>{"informe.pdf.part"});
  struct stat datos;
  ASSERT_EQ(::stat((carpeta / "informe.pdf.part").c_str(), &datos), 0);
  EXPECT_EQ(datos.st_size, 0);
  EXPECT_EQ(datos.st_blocks, 0);
  // umask can be read only by setting it, so it is set to 0 and put back at once.
  mode_t mascara = ::umask(0);
  ::umask(mascara);
  // With a mask of 022, for example, the partial file must have mode 0644: the usual rights of a
  // new file, with nothing added or taken away.
  EXPECT_EQ(datos.st_mode & 0777, 0666 & ~mascara);
}

TEST_F(ArchivosRecepcion, CompletaConElNombreFinal) {
  std::string contenido = prueba::contenido_de_prueba(70000);
  preparar(7, "datos.bin", contenido.size());
  for (std::size_t desde = 0; desde < contenido.size(); desde += TAMANO_TROZO) {
    // substr stops at the end of the text, so the last chunk may be shorter than TAMANO_TROZO.
    auto r = tabla.escribir_trozo(7, bytes_de(std::string_view(contenido).substr(desde, TAMANO_TROZO)));
    ASSERT_TRUE(std::holds_alternative<trozo::Escrito>(r));
    // recibido is the running total, not the size of this chunk, hence the min for the last one.
    EXPECT_EQ(std::get<trozo::Escrito>(r).recibido, std::min(desde + TAMANO_TROZO, contenido.size()));
  }
  auto fin = tabla.terminar_recepcion(7, "");
  ASSERT_TRUE(fin);
  EXPECT_EQ(fin->nombre, "datos.bin");
  EXPECT_EQ(fin->estado, EstadoArchivo(archivo::Listo{carpeta / "datos.bin"}));
  EXPECT_EQ(archivos(), std::vector<std::string>{"datos.bin"});
  EXPECT_TRUE(prueba::leer_archivo(carpeta / "datos.bin") == contenido);
  // Finishing also removes the entry, which frees the id for another reception.
  EXPECT_FALSE(tabla.tiene_recepcion(7));
}

TEST_F(ArchivosRecepcion, ArchivoVacioSeRenombraEnSeguida) {
  // No chunk comes for an empty file: 0 of 0 bytes is already complete, and the end message alone
  // gives it its final name.
  preparar(2, "vacio.txt", 0);
  auto fin = tabla.terminar_recepcion(2, "");
  ASSERT_TRUE(fin);
  EXPECT_EQ(fin->estado, EstadoArchivo(archivo::Listo{carpeta / "vacio.txt"}));
  EXPECT_EQ(archivos(), std::vector<std::string>{"vacio.txt"});
}

TEST_F(ArchivosRecepcion, MasDeLoAnunciadoDetieneElArchivo) {
  preparar(3, "x.txt", 10);
  ASSERT_TRUE(std::holds_alternative<trozo::Escrito>(tabla.escribir_trozo(3, bytes_de("12345678"))));
  // 8 bytes are in and 3 more would make 11 of the announced 10. The reception fails as a whole
  // instead of keeping the 2 bytes that would still fit.
  auto r = tabla.escribir_trozo(3, bytes_de("abc"));
  ASSERT_TRUE(std::holds_alternative<trozo::Fallido>(r));
  EXPECT_EQ(std::get<trozo::Fallido>(r).texto, "No se pudo guardar «x.txt» (llegó más de lo anunciado).");
  EXPECT_TRUE(archivos().empty());
  // The failure has already removed the entry, so later chunks and the end message of the same id
  // find nothing and cause no second failure.
  EXPECT_TRUE(std::holds_alternative<trozo::Desconocido>(tabla.escribir_trozo(3, bytes_de("a"))));
  EXPECT_FALSE(tabla.terminar_recepcion(3, ""));
}

// Without an error from the sender the missing bytes are counted: 10 announced and 4 received
// leave 6. An error from the sender wins over that count, and it discards the file even when all 4
// of its 4 bytes arrived.
TEST_F(ArchivosRecepcion, FinalesQueDescartan) {
  struct Caso {
    std::uint64_t tamano;
    std::string datos, error, texto;
  };
  const Caso casos[] = {
      {10, "1234", "", "No se pudo guardar (faltaron 6 bytes)."},
      {10, "", "", "No se pudo guardar (faltaron 10 bytes)."},
      {4, "1234", "Se canceló.", "Se canceló."},
      {4, "12", "El archivo cambió mientras se mandaba.", "El archivo cambió mientras se mandaba."},
  };
  for (const auto& caso : casos) {
    // All cases share id 4, which works because terminar_recepcion forgets the id each time.
    preparar(4, "corto.txt", caso.tamano);
    if (!caso.datos.empty()) tabla.escribir_trozo(4, bytes_de(caso.datos));
    auto fin = tabla.terminar_recepcion(4, caso.error);
    ASSERT_TRUE(fin);
    EXPECT_EQ(fin->estado, EstadoArchivo(archivo::Fallo{caso.texto}));
    EXPECT_TRUE(archivos().empty()) << caso.texto;
  }
}

TEST_F(ArchivosRecepcion, IdDesconocido) {
  EXPECT_TRUE(std::holds_alternative<trozo::Desconocido>(tabla.escribir_trozo(9, bytes_de("a"))));
  EXPECT_FALSE(tabla.terminar_recepcion(9, ""));
  EXPECT_FALSE(tabla.cancelar_transferencia(9));
}

TEST_F(ArchivosRecepcion, NoReemplazaUnArchivoQueAparecioEntretanto) {
  preparar(5, "foto.jpg", 3);
  tabla.escribir_trozo(5, bytes_de("new"));
  // The final name was free when the partial file was made and is taken now. "foto (2).jpg" is
  // ruled out by its ".part", so the finished file has to land on "foto (3).jpg".
  prueba::escribir_archivo(carpeta / "foto.jpg", "ajeno");
  prueba::escribir_archivo(carpeta / "foto (2).jpg.part", "otro parcial");
  auto fin = tabla.terminar_recepcion(5, "");
  ASSERT_TRUE(fin);
  EXPECT_EQ(fin->estado, EstadoArchivo(archivo::Listo{carpeta / "foto (3).jpg"}));
  EXPECT_EQ(prueba::leer_archivo(carpeta / "foto.jpg"), "ajeno");
  EXPECT_EQ(prueba::leer_archivo(carpeta / "foto (3).jpg"), "new");
  EXPECT_FALSE(fs::exists(carpeta / "foto.jpg.part"));
}

TEST(ArchivosMoverSinReemplazar, AmbasFormas) {
  // Both ways of moving share one signature and must behave alike: EEXIST with both files
  // untouched when the target exists, otherwise a move that leaves no source behind.
  for (auto mover : {&renombrar_sin_reemplazar, &enlazar_sin_reemplazar}) {
    prueba::CarpetaTemporal t;
    prueba::escribir_archivo(t / "a", "A");
    prueba::escribir_archivo(t / "b", "B");
    EXPECT_EQ(mover(t / "a", t / "b").value(), EEXIST);
    EXPECT_EQ(prueba::leer_archivo(t / "b"), "B");
    EXPECT_EQ(prueba::leer_archivo(t / "a"), "A");
    // An error_code converts to false when there is no error, so this line expects success.
    EXPECT_FALSE(mover(t / "a", t / "c"));
    EXPECT_FALSE(fs::exists(t / "a"));
    EXPECT_EQ(prueba::leer_archivo(t / "c"), "A");
  }
}

TEST_F(ArchivosRecepcion, ErrorDeEscrituraDescarta) {
  fs::create_directories(carpeta);
  fs::path parcial = carpeta / "solo.txt.part";
  prueba::escribir_archivo(parcial, "");
  // The descriptor is open for reading only, so the first write fails with EBADF. This gives a
  // repeatable write error without having to fill a disk.
  Destino destino{carpeta / "solo.txt", parcial, Descriptor(::open(parcial.c_str(), O_RDONLY | O_CLOEXEC))};
  tabla.registrar_recepcion(6, RecepcionArchivo("solo.txt", carpeta, std::move(destino), 10));
  auto r = tabla.escribir_trozo(6, bytes_de("abc"));
  ASSERT_TRUE(std::holds_alternative<trozo::Fallido>(r));
  EXPECT_EQ(std::get<trozo::Fallido>(r).texto, "No se pudo guardar «solo.txt» (Bad file descriptor).");
  EXPECT_FALSE(fs::exists(parcial));
  EXPECT_FALSE(tabla.tiene_recepcion(6));
}

TEST_F(ArchivosRecepcion, ErrorAlRenombrarDejaElParcial) {
  fs::create_directories(carpeta);
  fs::path parcial = carpeta / "x.txt.part";
  // The target folder does not exist, so opening and writing work and just the last step, the
  // rename, fails with ENOENT.
  Destino destino{temporal / "no-existe" / "x.txt", parcial,
                  Descriptor(::open(parcial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666))};
  tabla.registrar_recepcion(8, RecepcionArchivo("x.txt", temporal / "no-existe", std::move(destino), 0));
  auto fin = tabla.terminar_recepcion(8, "");
  ASSERT_TRUE(fin);
  EXPECT_EQ(fin->estado, EstadoArchivo(archivo::Fallo{"No se pudo guardar (No such file or directory)."}));
  // Unlike a write error, a failed rename keeps the partial file: its content is complete and just
  // the name is missing.
  EXPECT_TRUE(fs::exists(parcial));
}

TEST_F(ArchivosRecepcion, ReemplazarCancelarYTerminarSesionBorranParciales) {
  preparar(1, "a.txt", 5);
  preparar(1, "b.txt", 5);  // the same id again: a.txt's partial goes
  EXPECT_EQ(archivos(), std::vector<std::string>{"b.txt.part"});
  EXPECT_TRUE(tabla.cancelar_transferencia(1));
  EXPECT_TRUE(archivos().empty());
  preparar(2, "c.txt", 5);
  preparar(3, "d.txt", 5);
  tabla.escribir_trozo(3, bytes_de("12"));
  // One of the two receptions has data and the other has none; ending the session must delete both
  // partial files.
  tabla.cancelar_transferencias();
  EXPECT_TRUE(archivos().empty());
  EXPECT_FALSE(tabla.tiene_recepcion(2));
}

TEST_F(ArchivosRecepcion, CarpetaImposible) {
  fs::create_directories(carpeta.parent_path());
  // A regular file sits where the folder should go, so the folder can be neither created nor used.
  prueba::escribir_archivo(carpeta, "soy un archivo");
  auto recepcion = preparar_recepcion(carpeta, "x.txt", 1);
  ASSERT_FALSE(recepcion);
  EXPECT_FALSE(preparar_recepcion("", "x.txt", 1)) << "an empty folder would mean the working directory";
}

// The folder may sit in a shared temporary folder: only a real folder of
// ours that nobody else can write to is used.
TEST_F(ArchivosRecepcion, SoloUnaCarpetaPropiaYCerrada) {
  // With umask 0 nothing hides a mode that is too open. The mask is restored before the first
  // ASSERT, so that a failure cannot leave it at 0 for the tests that follow.
  mode_t mascara = ::umask(0);
  auto fresca = preparar_recepcion(carpeta, "x.txt", 1);
  ::umask(mascara);
  ASSERT_TRUE(fresca) << fresca.error().message();
  struct stat datos {};
  // lstat does not follow links, so the mode belongs to the folder itself.
  ASSERT_EQ(::lstat(carpeta.c_str(), &datos), 0);
  EXPECT_EQ(datos.st_mode & 0777, 0700u) << "made 0700 even under umask 0";

  struct Caso {
    const char* nombre;
    std::function<void(const fs::path&)> preparar;
  };
  const fs::path ajena = temporal / "ajena";
  fs::create_directories(ajena);
  // The modes are set with chmod because the umask would cut the mode given at creation. 01777 is
  // the mode of a typical shared temporary folder; the sticky bit does not make it acceptable
  // here.
  const Caso casos[] = {
      {"un enlace a una carpeta", [&](const fs::path& c) { fs::create_directory_symlink(ajena, c); }},
      {"escribible por el grupo", [](const fs::path& c) { fs::create_directory(c), ::chmod(c.c_str(), 0770); }},
      {"escribible por todos", [](const fs::path& c) { fs::create_directory(c), ::chmod(c.c_str(), 01777); }},
      {"de otro usuario", [](const fs::path& c) {
         fs::create_directory(c);
         EXPECT_EQ(::chown(c.c_str(), 65534, 65534), 0);
       }},
  };
  for (const auto& c : casos) {
    if (std::string(c.nombre) == "de otro usuario" && ::geteuid() != 0) continue;  // only root can give it away
    const fs::path otra = temporal / "Compartida" / c.nombre / "Brelm Vurno";
    // Just the parents are made here; the last component is left for the case to create in its own
    // way.
    fs::create_directories(otra.parent_path());
    c.preparar(otra);
    auto r = preparar_recepcion(otra, "x.txt", 1);
    EXPECT_FALSE(r) << c.nombre;
  }
  EXPECT_TRUE(fs::is_empty(ajena)) << "nothing written through the link";
}

}  // namespace
