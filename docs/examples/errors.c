/* Error handling: a failing call returns its failure value and leaves a
 * runtime code, the platform's own number and perhaps a text in the calling
 * thread's error state. Read it right after the failure; later calls may
 * replace it. */
#include <stdio.h>
#include <string.h>
#include <zutl.h>

/* The name of a runtime error code, from the header's own table. */
static const char *error_name(ZTErrorCode code)
{
    switch (code) {
#define ZT_NAME_CASE(value, name, meaning) case value: return #name;
        ZT_FOR_EACH_ERROR(ZT_NAME_CASE)
#undef ZT_NAME_CASE
    }
    return "not a runtime error code";
}

/* A function of our own that reports failure the runtime's way. */
static ZTStatus parse_port(const char *text, int *port)
{
    char *end;
    double value = ZT_strtod(text, &end);
    if (end == text || *end != '\0' || value < 1 || value > 65535 || value != (int)value) {
        static const char why[] = "a port is a whole number from 1 to 65535";
        ZT_SetError(ZT_INVALID_ARGUMENT_ERROR, 0);
        ZT_SetErrorText((ZTIntn)strlen(why), why);
        return ZT_FAILURE;
    }
    *port = (int)value;
    return ZT_SUCCESS;
}

int main(void)
{
    int port = 0;
    double huge;

    /* A conversion out of range still returns a value (infinity here) and
     * sets the code: check it where the range matters. */
    ZT_SetError(0, 0);
    huge = ZT_strtod("1e999", NULL);
    printf("1e999 -> %g, error %s\n", huge, error_name(ZT_GetError()));

    if (parse_port("80x", &port) == ZT_FAILURE) {
        char text[128] = "";
        if (ZT_GetErrorTextLength() < (ZTIntn)sizeof text)
            ZT_GetErrorText(text);
        printf("parse_port: %s (%d): %s\n", error_name(ZT_GetError()), (int)ZT_GetError(), text);
        ZL_PrintError("parse_port");   /* the same, one line on standard error */
    }
    if (parse_port("8080", &port) == ZT_SUCCESS)
        printf("port %d\n", port);
    return ZT_Cleanup() == ZT_SUCCESS && port == 8080 ? 0 : 1;
}
