// The main window's skin from start to shown: unpacking skin.sk, the language file, the
// pictures, the outline and the controls, then the first paint; and the outline alone,
// built from the main window's mask picture. Runs offscreen.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QTemporaryDir>

#include "ui/skin/SkinMask.h"
#include "ui/skin/SkinnedDialog.h"

namespace {

void MainSkinShown(benchmark::State& state) {
    for (auto _ : state) {
        QTemporaryDir skins;
        dialer::ui::SkinnedDialog window;
        window.SetPackagePath(DIALER_SKIN_PACKAGE);
        window.SetSkinsFolder(skins.path().toStdString());
        window.SetSkinFile("skin.ini");
        window.SetUnpack(true);
        if (!window.LoadSkinWindow()) {
            state.SkipWithError("the skin did not load");
            return;
        }
        window.show();
        benchmark::DoNotOptimize(window.grab());  // the first paint, with every control
        state.PauseTiming();
        window.hide();
        state.ResumeTiming();
    }
}
BENCHMARK(MainSkinShown)->Unit(benchmark::kMillisecond);

void MainMaskRegion(benchmark::State& state) {
    const QImage mask(DIALER_SKIN_DRAWN "/main_mask.png");
    if (mask.isNull()) {
        state.SkipWithError("no main_mask.png");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(dialer::ui::BuildMaskRegion(mask));
    }
    state.SetLabel(std::to_string(mask.width()) + "x" + std::to_string(mask.height()));
}
BENCHMARK(MainMaskRegion)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("DIALER_MESSAGES", "stderr", 0);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
