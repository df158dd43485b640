// GoogleTest's main for every test program of ours: a run in which any test
// was skipped, and none failed, ends with the skip code, so that ctest shows
// the program as skipped (SKIP_RETURN_CODE), never as passed.
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const int failed = RUN_ALL_TESTS();
    if (failed != 0) return failed;
    return testing::UnitTest::GetInstance()->skipped_test_count() > 0 ? ZRT_SKIP_CODE : 0;
}
