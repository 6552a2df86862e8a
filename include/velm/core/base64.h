/* Base64 (RFC 4648 alphabet, "=" padding, no line breaks) and the password
 * scrambler. */
#ifndef VELM_CORE_BASE64_H
#define VELM_CORE_BASE64_H

#ifdef __cplusplus
extern "C" {
#endif

/* Size of the shared buffer of the static encoders. */
#define VELM_BASE64_STATIC_SIZE 3072

/* Encodes into szOut (cleared first; the text stops at the last whole group
 * that fits with its NUL): 1, or 0 for a null input or output. */
int VELMEncodingBase64Encode(const void *pIn, int cbIn, char *szOut, int cbOut, int bStopAtNul);
/* The text in a shared buffer overwritten by the next call; null for a null
 * input or when the text does not fit (VELMERR_BUFFER_SMALL). */
char *VELMEncodingBase64EncodeStatic(const void *pIn, int cbIn, int bStopAtNul);
/* VELMEncodingBase64EncodeStatic stopping at a NUL (Str) or not (Buf). */
char *VELMEncodingBase64EncodeStr(const char *sz, int len);
char *VELMEncodingBase64EncodeBuf(const void *pIn, int len);
/* The alphabet character of the low six bits. */
char VELMEncodingBase64Char(int value);
/* 1 when the whole text was decoded; *pcbOut: capacity in, bytes written out. */
int VELMEncodingBase64Decode(const char *szIn, int cchIn, void *pOut, int *pcbOut);

/* Self-inverse byte scrambler; *pcbOut: output size in, input length out. */
int VELMBufCrypt(const void *pIn, int cbIn, void *pOut, int *pcbOut);
/* Both are VELMBufCrypt: 0 or -1. */
int VELMBufEncrypt(const void *pIn, int cbIn, void *pOut, int *pcbOut);
int VELMBufDecrypt(const void *pIn, int cbIn, void *pOut, int *pcbOut);
/* Builds the scrambler's tables from the configured key. */
void VELMCryptTableInit(void);

/* The stored (scrambled, base64) form of a password, and back: the output
 * buffer, or NULL when it is too small or an argument is null. */
char *VLIBCryptSzEncrypt(const char *szPlain, char *szEncrypted, int cbEncrypted);
char *VLIBCryptSzDecrypt(const char *szEncrypted, char *szPlain, int cbPlain);

#ifdef __cplusplus
}
#endif

#endif
