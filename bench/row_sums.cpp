// row_sums: prints driver/row_sums.cpp, the sum of the escape indices of
// every row of every view, from the scalar reference (escapeIndex), for the
// run's check of each row. About a second: 10^9 iterations, one at a time.
#include <cstdio>

#include "kernel.h"

int main() {
    std::printf("// The sum of the escape indices of every row of every view, as every correct\n"
                "// machine counts them: made by bench/row_sums from the scalar reference. Row r of\n"
                "// view v is knownRowSum[v][r]; each view's rows add up to its known sum.\n"
                "#include \"row_sums.h\"\n\nconst uint32_t knownRowSum[viewCount][viewSize] = {\n");
    for (int v = 0; v < viewCount; ++v) {
        const View& view = viewTable[v];
        const double step = viewStep(view, viewSize);
        std::printf("    {");
        for (int row = 0; row < viewSize; ++row) {
            const double ci = rowImaginary(view.yStart, step, row);
            uint32_t sum = 0;
            for (int col = 0; col < viewSize; ++col) sum += static_cast<uint32_t>(escapeIndex(columnReal(view.xStart, step, col), ci));
            std::printf("%s%u,", row % 10 == 0 ? "\n     " : " ", sum);
        }
        std::printf("\n    },\n");
    }
    std::printf("};\n");
}
