/*
 * Tests that the error-text lookup returns fixed texts for the listed codes, an empty text for 0,
 * and "Error" followed by the number for any other code, negative ones included. Formatted texts
 * are written into one buffer that every such call reuses.
 */
#include <gtest/gtest.h>

#include <string>

#include "frame/errors.h"

TEST(ErrorText, KnownCodesHaveTheirTexts) {
    struct Case {
        int32_t code;
        const char* text;
    };
    const Case cases[] = {
        {0, ""},
        {5001, "Sql Field does not exists"},
        {5006, "Sql Fetch Error"},
        {5099, "Invalid SQL query"},
        {5100, "Could not connect to DBMS"},
        {5104, "Sql not initialized yet"},
        {5107, "Could not connect to DBMS"},
        {5108, "DBMS not connected or invalid logic number specified"},
        {5112, "Table not Open"},
        {5113, "Sharing Lock"},
        {5118, "Error composing the key; more records with the same key"},
        {5557, "Buffer Overflow"},
        {5564, "Index out of Range"},
    };
    for (const auto& c : cases) EXPECT_STREQ(errorText(c.code), c.text) << c.code;
}

TEST(ErrorText, OtherCodesAreFormattedIntoOneSharedBuffer) {
    const struct {
        int32_t code;
        const char* text;
    } cases[] = {{5117, "Error5117"}, {5119, "Error5119"}, {78, "Error78"},    {48, "Error48"},
                 {-1, "Error-1"},     {2013, "Error2013"}, {5565, "Error5565"}};
    for (const auto& c : cases) EXPECT_STREQ(errorText(c.code), c.text) << c.code;

    const char* first = errorText(1);
    const char* second = errorText(2);
    // Both calls return the same pointer, so the second call overwrites the first text; a caller
    // must copy a formatted text before the next call.
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "Error2");
    // Known texts are constants, untouched by formatting.
    const char* known = errorText(5104);
    errorText(7);
    EXPECT_STREQ(known, "Sql not initialized yet");
}
