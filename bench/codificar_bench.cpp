// Capture, scale, convert and encode a changing 1920 x 1080 desktop on a
// private Xvfb, step by step and as one chain, beside the bare library
// calls on a prepared image: X MIT-SHM GetImage, libyuv ARGBScale and
// ARGBToI420, libjpeg-turbo and OpenH264.
#include <benchmark/benchmark.h>
#include <libyuv/convert.h>
#include <libyuv/scale_argb.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <turbojpeg.h>
#include <wels/codec_api.h>
#include <xcb/shm.h>

#include <sched.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <optional>

#include "x11/conexion.hpp"
#include "apoyo/pintor_x.hpp"
#include "apoyo/xvfb.hpp"
#include "captura/monitor.hpp"
#include "codificar/codificador.hpp"
#include "codificar/escalar.hpp"
#include "codificar/h264.hpp"
#include "codificar/jpeg.hpp"
#include "codificar/preparar.hpp"
#include "codificar/yuv.hpp"

using namespace nucleo;

namespace {

constexpr std::uint32_t W = 1920, H = 1080, W2 = 1600, H2 = 900;
constexpr int CUADROS = 8;  // distinct pictures cycled through

// A desktop-like picture: flat areas, gradients and fine stripes, with a
// window that moves from one picture to the next.
Pixeles escritorio(int n) {
  Pixeles p(std::size_t{W} * H * 4);
  for (std::uint32_t y = 0; y < H; ++y) {
    for (std::uint32_t x = 0; x < W; ++x) {
      std::uint8_t* q = &p[(std::size_t{y} * W + x) * 4];
      bool ventana = x >= 200u + 60u * n && x < 1000u + 60u * n && y >= 150u + 30u * n && y < 750u + 30u * n;
      bool texto = ventana && (y % 18 < 12) && ((x * 7 + y * 3) % 11 < 5);
      q[0] = ventana ? (texto ? 20 : 240) : static_cast<std::uint8_t>(30 + y / 12);
      q[1] = ventana ? (texto ? 20 : 240) : static_cast<std::uint8_t>(60 + x / 20);
      q[2] = ventana ? (texto ? 30 : 245) : 120;
      q[3] = 0xff;
    }
  }
  return p;
}

struct Entorno {
  std::unique_ptr<prueba::Xvfb> xvfb;
  std::unique_ptr<prueba::PintorX> pintor;
  std::vector<Pixeles> cuadros;
  std::unique_ptr<Capturador> capturador;
  std::vector<Imagen> capturas;  // one per picture, as captured
  int siguiente = 0;

  // Paints the next picture; callers keep this out of the timing.
  void cambiar() {
    siguiente = (siguiente + 1) % CUADROS;
    pintor->pintar(0, 0, W, H, cuadros[siguiente]);
  }
};

Entorno& entorno() {
  static Entorno* e = [] {
    auto* e = new Entorno;
    e->xvfb = prueba::Xvfb::iniciar("1920x1080x24");
    if (!e->xvfb) {
      std::fprintf(stderr, "Xvfb no arrancó\n");
      std::exit(1);
    }
    // The X server is another process on another core in real use: only
    // this program is held to the cores it was started on.
    cpu_set_t todas;
    CPU_ZERO(&todas);
    for (int c = 0; c < CPU_SETSIZE; ++c) CPU_SET(c, &todas);
    sched_setaffinity(e->xvfb->pid(), sizeof todas, &todas);
    e->pintor = std::make_unique<prueba::PintorX>(e->xvfb->nombre());
    for (int n = 0; n < CUADROS; ++n) e->cuadros.push_back(escritorio(n));
    auto paquete = abrir_paquete_x11(e->xvfb->nombre());
    auto capturador = paquete ? elegir_pantalla(std::move(*paquete)) : Fallo(paquete.error());
    if (!capturador) {
      std::fprintf(stderr, "%s\n", mostrar_error_nucleo(capturador.error()).c_str());
      std::exit(1);
    }
    e->capturador = std::move(*capturador);
    for (int n = 0; n < CUADROS; ++n) {
      e->cambiar();
      // Copies of our own: a captured image holds one of the few buffers
      // the capture package lends, and these are kept for the whole run.
      const Imagen captada = **e->capturador->capturar_pantalla(std::chrono::milliseconds(0));
      e->capturas.push_back(captada);
    }
    return e;
  }();
  return *e;
}

double cpu_segundos() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// Processor time of this whole process (every thread) per frame since
// `desde`, beside the frame rate.
void cpu_por_cuadro(benchmark::State& s, double desde, double ajeno = 0) {
  s.counters["cpu_ms/cuadro"] = (cpu_segundos() - desde - ajeno) * 1e3 / double(s.iterations());
}

double cpu_de_este_hilo() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void por_cuadro(benchmark::State& s) {
  s.counters["cuadros/s"] = benchmark::Counter(double(s.iterations()), benchmark::Counter::kIsRate);
}

// ---- our steps ----

void BM_Captura(benchmark::State& s) {
  Entorno& e = entorno();
  for (auto _ : s) {
    auto img = e.capturador->capturar_pantalla(std::chrono::milliseconds(0));
    benchmark::DoNotOptimize(img);
  }
  por_cuadro(s);
}

void BM_Escalar(benchmark::State& s) {
  Entorno& e = entorno();
  EscaladorImagen escalador{W2, true, {}};
  int n = 0;
  for (auto _ : s) {
    auto v = escalar_imagen(escalador, e.capturas[n++ % CUADROS]);
    benchmark::DoNotOptimize(v);
  }
  por_cuadro(s);
}

// The conversion the encoder uses, and beside it each way it can run
// (0 one pixel at a time, 1 SSE2, 2 AVX2), all giving the same bytes.
void convertir(benchmark::State& s, std::optional<RutaYuv> ruta) {
  Entorno& e = entorno();
  EscaladorImagen escalador{W2, true, {}};
  auto v = *escalar_imagen(escalador, e.capturas[0]);
  std::vector<std::uint8_t> yuv(W2 * H2 * 3 / 2);
  if (ruta && !ruta_disponible(*ruta)) {
    s.SkipWithError("este procesador no tiene esa ruta");
    return;
  }
  for (auto _ : s) {
    std::uint8_t *y = yuv.data(), *u = y + W2 * H2, *vv = y + W2 * H2 * 5 / 4;
    if (ruta) rgba_a_i420_por(*ruta, v.pixeles, W2, H2, true, y, u, vv);
    else rgba_a_i420(v.pixeles, W2, H2, true, y, u, vv);
    benchmark::ClobberMemory();
  }
  por_cuadro(s);
}
void BM_Convertir(benchmark::State& s) { convertir(s, std::nullopt); }
void BM_ConvertirPor(benchmark::State& s) { convertir(s, static_cast<RutaYuv>(s.range(0))); }

void codificar_cuadros(benchmark::State& s, TipoCodec codec) {
  Entorno& e = entorno();
  auto c = *crear_codificador(codec, {});
  int n = 0;
  for (auto _ : s) {
    s.PauseTiming();
    Imagen copia = e.capturas[n++ % CUADROS];
    s.ResumeTiming();
    auto r = c->codificar(std::move(copia));  // moved in, as the session does
    benchmark::DoNotOptimize(r);
  }
  por_cuadro(s);
}
void BM_CodificarJpeg(benchmark::State& s) { codificar_cuadros(s, TipoCodec::Jpeg); }
void BM_CodificarH264(benchmark::State& s) { codificar_cuadros(s, TipoCodec::H264); }

void cadena(benchmark::State& s, TipoCodec codec) {
  Entorno& e = entorno();
  auto c = *crear_codificador(codec, {});
  std::size_t bytes = 0;
  double cpu = 0;
  for (auto _ : s) {
    s.PauseTiming();
    e.cambiar();
    const double antes = cpu_segundos();
    s.ResumeTiming();
    auto img = e.capturador->capturar_pantalla(std::chrono::milliseconds(0));
    auto r = c->codificar(std::move(**img));
    if (r && std::holds_alternative<codificado::Jpeg>(*r)) bytes += std::get<codificado::Jpeg>(*r).jpeg.size();
    if (r && std::holds_alternative<codificado::H264>(*r)) bytes += std::get<codificado::H264>(*r).datos.size();
    cpu += cpu_segundos() - antes;
  }
  por_cuadro(s);
  s.counters["bytes/cuadro"] = double(bytes) / double(s.iterations());
  s.counters["cpu_ms/cuadro"] = cpu * 1e3 / double(s.iterations());
}
void BM_CadenaJpeg(benchmark::State& s) { cadena(s, TipoCodec::Jpeg); }
void BM_CadenaH264(benchmark::State& s) { cadena(s, TipoCodec::H264); }

// The typing-like scene's window: 400 x 300 with text-like content, moved
// one step a frame over the still desktop (picture 0).
constexpr std::uint32_t VW = 400, VH = 300;
constexpr int CUADROS_TECLEO = 90;

Pixeles ventana_tecleo() {
  Pixeles ventana(std::size_t{VW} * VH * 4);
  for (std::uint32_t y = 0; y < VH; ++y) {
    for (std::uint32_t x = 0; x < VW; ++x) {
      std::uint8_t* q = &ventana[(std::size_t{y} * VW + x) * 4];
      bool texto = (y % 18 < 12) && ((x * 7 + y * 3) % 11 < 5) && x > 10 && x < VW - 10;
      q[0] = q[1] = texto ? 20 : 240;
      q[2] = texto ? 30 : 245;
      q[3] = 0xff;
    }
  }
  return ventana;
}

// Where the window is in frame `n` (0: before the first step).
std::pair<std::uint32_t, std::uint32_t> posicion_tecleo(int n) {
  return {100 + (12u * n) % 1200, 100 + (5u * n) % 600};
}

// A typing-like scene: the window moves over a still desktop at the
// session's 30 frames a second; each frame is captured and encoded as the
// frame loop does. The figure is this process's processor time (every
// thread: the encoder's too) per frame and as a share of one core at 30
// frames a second; the small paintings that move the window are counted in
// it. Arguments: codec (1 JPEG, 2 H.264), OpenH264's threads (-1 the
// program's setting, 0 the library's choice, 2) and whether every picture
// is scaled and converted whole (1) instead of only where it changed (0).
void BM_EscenaTecleo(benchmark::State& s) {
  Entorno& e = entorno();
  e.pintor->pintar(0, 0, W, H, e.cuadros[0]);
  const Pixeles ventana = ventana_tecleo();
  // The desktop under the window's last place, to paint it back.
  auto fondo = [&](std::uint32_t x0, std::uint32_t y0) {
    Pixeles f(std::size_t{VW} * VH * 4);
    for (std::uint32_t y = 0; y < VH; ++y) {
      std::memcpy(&f[std::size_t{y} * VW * 4], &e.cuadros[0][(std::size_t{y0 + y} * W + x0) * 4], VW * 4);
    }
    return f;
  };
  const bool entera = s.range(2) != 0;
  std::unique_ptr<Codificador> c;
  if (s.range(0) == CODEC_H264) {
    auto h264 = std::move(*CodificadorH264::crear({}));
    if (s.range(1) >= 0) h264->fijar_hilos(static_cast<unsigned short>(s.range(1)));
    h264->siempre_entera(entera);
    c = std::move(h264);
  } else {
    auto jpeg = std::make_unique<CodificadorJpeg>(ParametrosCodificador{});
    jpeg->siempre_entera(entera);
    c = std::move(jpeg);
  }
  const auto periodo = std::chrono::nanoseconds(1'000'000'000 / 30);
  auto siguiente = std::chrono::steady_clock::now();
  int n = 0;
  std::size_t bytes = 0;
  const double cpu_antes = cpu_segundos();
  // The painting stands in for the user's programs: its processor time is
  // not the host's, and is left out of the figure.
  double pintura = 0;
  for (auto _ : s) {
    auto [x0, y0] = posicion_tecleo(n);
    auto [x, y] = posicion_tecleo(++n);
    const double antes_de_pintar = cpu_de_este_hilo();
    e.pintor->pintar(static_cast<std::int16_t>(x0), static_cast<std::int16_t>(y0), VW, VH, fondo(x0, y0));
    e.pintor->pintar(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), VW, VH, ventana);
    pintura += cpu_de_este_hilo() - antes_de_pintar;
    auto img = e.capturador->capturar_pantalla(std::chrono::milliseconds(0));
    auto r = c->codificar(std::move(**img));
    if (r && std::holds_alternative<codificado::Jpeg>(*r)) bytes += std::get<codificado::Jpeg>(*r).jpeg.size();
    if (r && std::holds_alternative<codificado::H264>(*r)) bytes += std::get<codificado::H264>(*r).datos.size();
    siguiente += periodo;
    std::this_thread::sleep_until(siguiente);
  }
  cpu_por_cuadro(s, cpu_antes, pintura);
  s.counters["pintura_ms/cuadro"] = pintura * 1e3 / double(s.iterations());
  s.counters["nucleo_a_30fps_%"] = s.counters["cpu_ms/cuadro"] * 30.0 / 10.0;
  s.counters["bytes/cuadro"] = double(bytes) / double(s.iterations());
}

// ---- the bare library calls ----

void BM_Bare_XShmGetImage(benchmark::State& s) {
  Entorno& e = entorno();
  xcb_connection_t* c = nucleo::conectar_x11(e.xvfb->nombre().c_str(), nullptr);
  xcb_window_t raiz = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  int id = shmget(IPC_PRIVATE, W * H * 4, IPC_CREAT | 0600);
  void* mem = shmat(id, nullptr, 0);
  xcb_shm_seg_t seg = xcb_generate_id(c);
  std::free(xcb_request_check(c, xcb_shm_attach_checked(c, seg, id, 0)));
  shmctl(id, IPC_RMID, nullptr);
  for (auto _ : s) {
    std::free(xcb_shm_get_image_reply(
        c, xcb_shm_get_image(c, raiz, 0, 0, W, H, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, seg, 0), nullptr));
    benchmark::DoNotOptimize(mem);
  }
  shmdt(mem);
  xcb_disconnect(c);
  por_cuadro(s);
}

void BM_Bare_ARGBScale(benchmark::State& s) {
  Entorno& e = entorno();
  std::vector<std::uint8_t> destino(W2 * H2 * 4);
  int n = 0;
  for (auto _ : s) {
    libyuv::ARGBScale(e.capturas[n++ % CUADROS].pixeles.data(), W * 4, W, H, destino.data(), W2 * 4, W2, H2,
                      libyuv::kFilterBox);
    benchmark::ClobberMemory();
  }
  por_cuadro(s);
}

void BM_Bare_ARGBToI420(benchmark::State& s) {
  Entorno& e = entorno();
  EscaladorImagen escalador{W2, true, {}};
  auto v = *escalar_imagen(escalador, e.capturas[0]);
  std::vector<std::uint8_t> yuv(W2 * H2 * 3 / 2);
  for (auto _ : s) {
    libyuv::ARGBToI420(v.pixeles, W2 * 4, yuv.data(), W2, yuv.data() + W2 * H2, W2 / 2, yuv.data() + W2 * H2 * 5 / 4,
                       W2 / 2, W2, H2);
    benchmark::ClobberMemory();
  }
  por_cuadro(s);
}

// Prepared pictures at the size the encoders get.
std::vector<std::vector<std::uint8_t>>& escaladas() {
  static auto* v = [] {
    auto* r = new std::vector<std::vector<std::uint8_t>>;
    Entorno& e = entorno();
    for (const auto& img : e.capturas) {
      EscaladorImagen escalador{W2, true, {}};
      auto vista = *escalar_imagen(escalador, img);
      r->emplace_back(vista.pixeles, vista.pixeles + W2 * H2 * 4);
    }
    return r;
  }();
  return *v;
}

void BM_Bare_TjCompress2(benchmark::State& s) {
  auto& imgs = escaladas();
  tjhandle t = tjInitCompress();
  unsigned char* salida = tjAlloc(1 << 22);
  int n = 0;
  for (auto _ : s) {
    unsigned long tam = 1 << 22;
    tjCompress2(t, imgs[n++ % CUADROS].data(), W2, W2 * 4, H2, TJPF_RGBX, &salida, &tam, TJSAMP_420, 60,
                TJFLAG_NOREALLOC);
    benchmark::DoNotOptimize(tam);
  }
  tjFree(salida);
  tjDestroy(t);
  por_cuadro(s);
}

// The bare OpenH264 calls on prepared I420 pictures, with the program's
// settings: what the reference rows time.
class H264Desnudo {
 public:
  H264Desnudo(std::uint32_t ancho, std::uint32_t alto, unsigned short hilos) : ancho_(ancho), alto_(alto) {
    WelsCreateSVCEncoder(&c_);
    int traza = 0;
    c_->SetOption(ENCODER_OPTION_TRACE_LEVEL, &traza);
    SEncParamExt p{};
    c_->GetDefaultParams(&p);
    llenar_parametros_h264(p, ancho, alto, 3000, hilos);
    c_->InitializeExt(&p);
    int formato = videoFormatI420;
    c_->SetOption(ENCODER_OPTION_DATAFORMAT, &formato);
  }
  ~H264Desnudo() {
    c_->Uninitialize();
    WelsDestroySVCEncoder(c_);
  }
  H264Desnudo(const H264Desnudo&) = delete;
  H264Desnudo& operator=(const H264Desnudo&) = delete;

  // The bytes of the units it gave for this picture.
  std::size_t codificar(std::uint8_t* y) {
    SSourcePicture pic{};
    pic.iColorFormat = videoFormatI420;
    pic.iPicWidth = static_cast<int>(ancho_);
    pic.iPicHeight = static_cast<int>(alto_);
    pic.iStride[0] = static_cast<int>(ancho_);
    pic.iStride[1] = pic.iStride[2] = static_cast<int>(ancho_ / 2);
    pic.pData[0] = y;
    pic.pData[1] = y + std::size_t{ancho_} * alto_;
    pic.pData[2] = y + std::size_t{ancho_} * alto_ * 5 / 4;
    pic.uiTimeStamp = marca_ += 33;
    SFrameBSInfo info{};
    c_->EncodeFrame(&pic, &info);
    std::size_t bytes = 0;
    for (int l = 0; l < info.iLayerNum; ++l) {
      for (int k = 0; k < info.sLayerInfo[l].iNalCount; ++k) bytes += info.sLayerInfo[l].pNalLengthInByte[k];
    }
    return bytes;
  }

 private:
  ISVCEncoder* c_ = nullptr;
  std::uint32_t ancho_, alto_;
  long long marca_ = 0;
};

void BM_Bare_OpenH264(benchmark::State& s) {
  auto& imgs = escaladas();
  std::vector<std::vector<std::uint8_t>> yuv;
  for (const auto& i : imgs) {
    std::vector<std::uint8_t> p(W2 * H2 * 3 / 2);
    libyuv::ABGRToI420(i.data(), W2 * 4, p.data(), W2, p.data() + W2 * H2, W2 / 2, p.data() + W2 * H2 * 5 / 4, W2 / 2,
                       W2, H2);
    yuv.push_back(std::move(p));
  }
  // 0: the library chooses; 1, 2: that many threads.
  H264Desnudo c(W2, H2, static_cast<unsigned short>(s.range(0)));
  int n = 0;
  const double cpu_antes = cpu_segundos();
  for (auto _ : s) benchmark::DoNotOptimize(c.codificar(yuv[n++ % CUADROS].data()));
  cpu_por_cuadro(s, cpu_antes);
  por_cuadro(s);
}

// The bare encoder calls on the typing scene's own pictures, in its order:
// the desktop with the window at each step, scaled and converted
// beforehand, then only OpenH264 (the program's settings and threads)
// timed. The floor of the scene's processor time per frame.
void BM_Bare_OpenH264Tecleo(benchmark::State& s) {
  Entorno& e = entorno();
  const Pixeles ventana = ventana_tecleo();
  std::vector<std::vector<std::uint8_t>> yuv;
  Imagen pantalla{e.cuadros[0], W, H, ORDEN_RGBA};
  for (int n = 1; n <= CUADROS_TECLEO; ++n) {
    Imagen cuadro = pantalla;
    auto [x, y] = posicion_tecleo(n);
    for (std::uint32_t f = 0; f < VH; ++f) {
      std::memcpy(&cuadro.pixeles[(std::size_t{y + f} * W + x) * 4], &ventana[std::size_t{f} * VW * 4], VW * 4);
    }
    PreparadorImagen p(W2, true, true);
    p.preparar(cuadro, {0, H});
    yuv.emplace_back(p.y(), p.y() + W2 * H2 * 3 / 2);
  }
  H264Desnudo c(W2, H2, H264_HILOS);
  int n = 0;
  const double cpu_antes = cpu_segundos();
  for (auto _ : s) benchmark::DoNotOptimize(c.codificar(yuv[n++ % CUADROS_TECLEO].data()));
  cpu_por_cuadro(s, cpu_antes);
  s.counters["nucleo_a_30fps_%"] = s.counters["cpu_ms/cuadro"] * 30.0 / 10.0;
}

// A terminal scrolling random text over the whole of a 1600 x 1000 screen
// as fast output does: every frame moves every line up by several and
// brings as many new ones in at the bottom. With "parte" 0 it times what this
// program does around the encoder on each picture (the compare, and the
// conversion: no scaling at this width); with 1, the bare encoder calls on
// the same pictures.
void BM_EscenaTerminal(benchmark::State& s) {
  constexpr std::uint32_t TW = 1600, TH = 1000, LINEA = 16, CELDA = 8;
  constexpr int PASOS = 30, POR_PASO = 7;
  const std::uint32_t lineas = TH / LINEA + PASOS * POR_PASO;
  Pixeles rollo(std::size_t{TW} * LINEA * lineas * 4);
  std::uint32_t azar = 7;
  for (std::uint32_t l = 0; l < lineas; ++l) {
    for (std::uint32_t c = 0; c < TW / CELDA; ++c) {
      const std::uint32_t glifo = (azar = azar * 1103515245u + 12345u) >> 8;
      const bool blanco = (glifo & 7) == 0;  // spaces between words
      for (std::uint32_t y = 0; y < LINEA; ++y) {
        for (std::uint32_t x = 0; x < CELDA; ++x) {
          const bool tinta = !blanco && y >= 3 && y < 13 && x < 7 && ((glifo >> ((y * 3 + x) % 24)) & 1);
          std::uint8_t* q = &rollo[((std::size_t{l} * LINEA + y) * TW + c * CELDA + x) * 4];
          q[0] = tinta ? 210 : 30, q[1] = tinta ? 220 : 30, q[2] = tinta ? 210 : 36, q[3] = 0xff;
        }
      }
    }
  }
  std::vector<Imagen> cuadros;
  for (int i = 0; i < PASOS; ++i) {
    const std::uint8_t* inicio = &rollo[std::size_t{TW} * LINEA * POR_PASO * i * 4];
    cuadros.push_back(Imagen{Pixeles(inicio, inicio + std::size_t{TW} * TH * 4), TW, TH, ORDEN_RGBA});
  }
  if (s.range(0) == 0) {
    PreparadorImagen p(1600, true, true);
    int n = 0;
    std::optional<Imagen> antes;
    for (auto _ : s) {
      const Imagen& img = cuadros[n++ % PASOS];
      p.preparar(img, filas_cambiadas(antes, img));
      p.confirmar();
      s.PauseTiming();
      antes = img;
      s.ResumeTiming();
    }
  } else {
    std::vector<Bytes> yuv;
    for (const auto& img : cuadros) {
      PreparadorImagen p(1600, true, true);
      p.preparar(img, {0, TH});
      yuv.emplace_back(p.y(), p.y() + TW * TH * 3 / 2);
    }
    H264Desnudo c(TW, TH, H264_HILOS);
    int n = 0;
    std::size_t bytes = 0;
    for (auto _ : s) bytes += c.codificar(yuv[n++ % PASOS].data());
    s.counters["bytes/cuadro"] = double(bytes) / double(s.iterations());
  }
  por_cuadro(s);
}

}  // namespace

BENCHMARK(BM_Captura)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Escalar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Convertir)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertirPor)->ArgName("ruta")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CodificarJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CodificarH264)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CadenaJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CadenaH264)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EscenaTecleo)
    ->ArgNames({"codec", "hilos", "entera"})
    ->Args({1, -1, 0})
    ->Args({2, -1, 0})
    ->Args({2, -1, 1})
    ->Args({2, 0, 0})
    ->Args({2, 2, 0})
    ->Iterations(CUADROS_TECLEO)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_EscenaTerminal)->ArgName("parte")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bare_XShmGetImage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Bare_ARGBScale)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bare_ARGBToI420)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bare_TjCompress2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bare_OpenH264Tecleo)->Iterations(CUADROS_TECLEO)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bare_OpenH264)->ArgName("hilos")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
