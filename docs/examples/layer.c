/* An I/O layer of one's own: ROT13 on every byte written or read through
 * it, with a count of the bytes that passed. Pushed on the write end of a
 * pipe it scrambles; pushed on the read end as well, it unscrambles again. */
#include <stdio.h>
#include <string.h>
#include <zota.h>

/* The layer's own state, kept in its record's secret field. */
typedef struct Rot13 {
    ZTInt32 bytes;
} Rot13;

static ZTDescIdentity rot13Identity;
static ZTIOMethods rot13Methods;

static Rot13 *state(ZTFileDesc *layer)
{
    return (Rot13 *)layer->secret;
}

static void rot13(char *p, ZTInt32 n)
{
    for (ZTInt32 i = 0; i < n; i++) {
        if (p[i] >= 'a' && p[i] <= 'z')
            p[i] = (char)('a' + (p[i] - 'a' + 13) % 26);
        else if (p[i] >= 'A' && p[i] <= 'Z')
            p[i] = (char)('A' + (p[i] - 'A' + 13) % 26);
    }
}

/* Each slot does its part and passes the call to the layer below. */
static ZTInt32 rot13_write(ZTFileDesc *fd, const void *buf, ZTInt32 amount)
{
    char chunk[256];
    ZTInt32 done = 0;
    while (done < amount) {
        ZTInt32 n = amount - done < (ZTInt32)sizeof chunk ? amount - done : (ZTInt32)sizeof chunk;
        memcpy(chunk, (const char *)buf + done, (size_t)n);
        rot13(chunk, n);
        ZTInt32 written = fd->lower->methods->write(fd->lower, chunk, n);
        if (written < 0)
            return done > 0 ? done : -1;    /* the error state is the lower layer's */
        done += written;
        state(fd)->bytes += written;
        if (written < n)
            break;
    }
    return done;
}

static ZTInt32 rot13_read(ZTFileDesc *fd, void *buf, ZTInt32 amount)
{
    ZTInt32 n = fd->lower->methods->read(fd->lower, buf, amount);
    if (n > 0) {
        rot13(buf, n);
        state(fd)->bytes += n;
    }
    return n;
}

/* Closing the stack closes every layer from the top down. The default close
 * closes the layers below and frees this record; it expects secret empty. */
static ZTStatus rot13_close(ZTFileDesc *fd)
{
    ZT_Free(fd->secret);
    fd->secret = NULL;
    return ZT_GetDefaultIOMethods()->close(fd);
}

static ZTStatus push_rot13(ZTFileDesc *stack)
{
    ZTFileDesc *layer = ZT_CreateIOLayerStub(rot13Identity, &rot13Methods);
    if (layer == NULL)
        return ZT_FAILURE;
    layer->secret = (ZTFilePrivate *)ZT_NEWZAP(Rot13);
    if (layer->secret == NULL || ZT_PushIOLayer(stack, ZT_TOP_IO_LAYER, layer) != ZT_SUCCESS) {
        ZT_Free(layer->secret);
        layer->secret = NULL;
        layer->dtor(layer);
        return ZT_FAILURE;
    }
    return ZT_SUCCESS;   /* stack is still the handle of the top: now the layer */
}

static void transfer(ZTFileDesc *w, ZTFileDesc *r, const char *text, char *out, int size)
{
    ZTInt32 n;
    ZT_Write(w, text, (ZTInt32)strlen(text));
    n = ZT_Read(r, out, size - 1);
    out[n > 0 ? n : 0] = '\0';
}

int main(void)
{
    ZTFileDesc *r, *w, *popped;
    char got[64];
    ZTInt32 counted;
    int ok = 1;

    /* A table starts as the default one, whose slots all forward. */
    rot13Identity = ZT_GetUniqueIdentity("rot13");
    rot13Methods = *ZT_GetDefaultIOMethods();
    rot13Methods.write = rot13_write;
    rot13Methods.read = rot13_read;
    rot13Methods.close = rot13_close;

    if (ZT_CreatePipe(&r, &w) != ZT_SUCCESS || push_rot13(w) != ZT_SUCCESS)
        return 1;
    transfer(w, r, "Hello, layers", got, sizeof got);
    printf("read end without the layer: %s\n", got);
    ok &= strcmp(got, "Uryyb, ynlref") == 0;

    if (push_rot13(r) != ZT_SUCCESS)
        return 1;
    transfer(w, r, "Hello, layers", got, sizeof got);
    printf("read end with the layer:    %s\n", got);
    ok &= strcmp(got, "Hello, layers") == 0;

    printf("top layer of the write end: %s\n", ZT_GetNameForIdentity(ZT_GetLayersIdentity(w)));

    /* Take the layer off the write end again; the caller disposes of it. */
    popped = ZT_PopIOLayer(w, rot13Identity);
    counted = state(popped)->bytes;
    ZT_Free(popped->secret);
    popped->secret = NULL;
    popped->dtor(popped);
    printf("the write end's layer passed %d bytes\n", (int)counted);
    ok &= counted == 26;

    ZT_Close(r);                      /* the layer, then the pipe's read end */
    ZT_Close(w);
    return ZT_Cleanup() == ZT_SUCCESS && ok ? 0 : 1;
}
