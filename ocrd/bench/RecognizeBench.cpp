// Tesseract's own recognition of one picture, in process, with the engine
// and preparation the service uses: the base the service's requests are
// measured against. Prints one JSON object.
//   ocrd_recognize_bench PICTURE [--runs N] [--lang L] [--scale 1|2]
// With --runs 0 it recognises once for each line on its input instead.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ocrd/Engine.h"
#include "ocrd/Picture.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: ocrd_recognize_bench PICTURE [--runs N] [--lang L] [--scale 1|2]\n", stderr);
        return 2;
    }
    int runs = 10, scale = 0;
    std::string lang = "chi_sim+eng";
    for (int i = 2; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--runs")) runs = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--lang")) lang = argv[i + 1];
        else if (!std::strcmp(argv[i], "--scale")) scale = std::atoi(argv[i + 1]);
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    varn::ocrd::SilenceLeptonica();
    try {
        varn::ocrd::TesseractEngine engine(lang, 40'000'000);
        const varn::ocrd::PixPtr pix = varn::ocrd::DecodePicture(bytes, 40'000'000);
        const auto prepared = varn::ocrd::TesseractEngine::Prepare(pix.get(), scale);
        std::string text;
        for (const auto& line : engine.RecognizePrepared(prepared)) text += line.text + "\n";  // warm-up
        if (runs == 0) {
            // One recognition per line read, its time written back: lets the
            // caller interleave these with requests to the service, so both
            // see the same load on the machine.
            std::printf("ready\n");
            std::fflush(stdout);
            for (int c; (c = std::getchar()) != EOF;) {
                if (c != '\n') continue;
                const auto start = std::chrono::steady_clock::now();
                (void)engine.RecognizePrepared(prepared);
                std::printf("%.3f\n",
                            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
                std::fflush(stdout);
            }
            return 0;
        }
        std::vector<double> times;
        for (int i = 0; i < runs; ++i) {
            const auto start = std::chrono::steady_clock::now();
            (void)engine.RecognizePrepared(prepared);
            times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        std::printf("%s\n", nlohmann::json{{"ms", times}, {"text", text}}.dump().c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ocrd_recognize_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
