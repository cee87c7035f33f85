#include "base/error_classes.h"

#include <gtest/gtest.h>

namespace tallyrix {
namespace {

TEST(ErrorClassesTest, EveryClassHasItsOwnRowOfTexts) {
  for (const ErrorClass errorClass :
       {ErrorClass::FileMissing, ErrorClass::FileAlreadyOpen, ErrorClass::BadFileName,
        ErrorClass::PathNotFound, ErrorClass::OtherError}) {
    const ErrorClassTexts& texts = errorClassTexts(errorClass);
    EXPECT_EQ(texts.errorClass, errorClass);
    EXPECT_FALSE(texts.logLine.empty());
    EXPECT_FALSE(texts.body.empty());
    EXPECT_FALSE(texts.screen.empty());
  }
}

}  // namespace
}  // namespace tallyrix
