/* A caller built only from what `cmake --install` puts in place: include/pirasql.h, the shared
 * library and pirasql.pc. It needs no server. */
#include <pirasql.h>
#include <stdio.h>
#include <string.h>

int main(void) {
    char digest[64];
    int failures = 0;
    if (qv_hash(1, "abc", "", "", digest, (int32_t)sizeof digest) != PIRASQL_OK ||
        strcmp(digest, "qZk+NkcGgWq6PiVxeFDCbJzQ2J0=") != 0) {
        printf("qv_hash gave '%s'\n", digest);
        failures++;
    }
    if (Sql_get_stato() != PIRASQL_NOT_INITIALIZED) failures++;
    if (Sql_TestConnection() != -3) failures++;
    printf(failures ? "caller: %d failures\n" : "caller: ok\n", failures);
    return failures ? 1 : 0;
}
