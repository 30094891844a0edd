// When an SS node can be written as SSR and an SSR node as SS: the
// subscription writers that carry only one of the two kinds (share links,
// SSD, SIP008) take the other kind's nodes that fit. Cipher membership and
// the texts compare exactly.
#pragma once

#include "parser/proxy.h"

// An SSR node that is plain SS: an SS cipher, protocol "origin", obfs "plain".
inline bool ssrNodeIsPlainSS(const Proxy &node)
{
    return isSSCipher(node.EncryptMethod) && node.Protocol == "origin" && node.OBFS == "plain";
}

// An SS node that SSR can carry: an SSR cipher and no plugin.
inline bool ssNodeFitsSSR(const Proxy &node)
{
    return isSSRCipher(node.EncryptMethod) && node.Plugin.empty();
}
