#!/usr/bin/python3
"""SRTP and SRTCP (RFC 3711) with AES-CM-128 and HMAC-SHA1-80, written from
the RFC on python3-cryptography's AES: the peer of the client's DTLS-SRTP.

  --selftest            checks the RFC's Appendix B test vectors (AES-CM key
                        stream, key derivation) and prints "selftest ok".
  --material HEX --role server|client
                        keys one context for sending and one for receiving
                        from 60 bytes of DTLS-SRTP keying material (RFC 5764:
                        client key, server key, client salt, server salt),
                        then answers requests from standard input, one a line:
                          protect_rtp HEX | unprotect_rtp HEX |
                          protect_rtcp HEX | unprotect_rtcp HEX
                        with "ok HEX" or "fail <reason>".
"""
import argparse
import hashlib
import hmac
import struct
import sys

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

TAG_LENGTH = 10          # HMAC-SHA1-80
REPLAY_WINDOW = 64       # the RFC's minimum


def aes_cm(key, iv, length):
    """AES in counter mode from a 128-bit IV: the key stream (RFC 3711 4.1.1)."""
    encryptor = Cipher(algorithms.AES(key), modes.CTR(iv)).encryptor()
    return encryptor.update(bytes(length)) + encryptor.finalize()


def derive(master_key, master_salt, label, length, index=0, kdr=0):
    """Key derivation (RFC 3711 4.3.1) with the AES-CM PRF."""
    r = index // kdr if kdr else 0
    key_id = (label << 48) | r
    x = int.from_bytes(master_salt, "big") ^ key_id
    return aes_cm(master_key, (x << 16).to_bytes(16, "big"), length)


def xor(data, stream):
    return bytes(a ^ b for a, b in zip(data, stream))


class Context:
    """One direction of SRTP and SRTCP for every SSRC, from one master key and salt."""

    def __init__(self, master_key, master_salt):
        self.rtp_key = derive(master_key, master_salt, 0x00, 16)
        self.rtp_auth = derive(master_key, master_salt, 0x01, 20)
        self.rtp_salt = derive(master_key, master_salt, 0x02, 14)
        self.rtcp_key = derive(master_key, master_salt, 0x03, 16)
        self.rtcp_auth = derive(master_key, master_salt, 0x04, 20)
        self.rtcp_salt = derive(master_key, master_salt, 0x05, 14)
        self.streams = {}       # SSRC -> [ROC, highest sequence number, seen RTP indexes]
        self.rtcp_sent = {}     # SSRC -> next SRTCP index
        self.rtcp_seen = {}     # SSRC -> seen SRTCP indexes

    @staticmethod
    def iv(salt, ssrc, index):
        value = (int.from_bytes(salt, "big") << 16) ^ (ssrc << 64) ^ (index << 16)
        return value.to_bytes(16, "big")

    @staticmethod
    def rtp_header_length(packet):
        if len(packet) < 12 or packet[0] >> 6 != 2:
            raise ValueError("not RTP version 2")
        length = 12 + 4 * (packet[0] & 0x0F)
        if packet[0] & 0x10:
            if len(packet) < length + 4:
                raise ValueError("cut header extension")
            length += 4 + 4 * struct.unpack(">H", packet[length + 2:length + 4])[0]
        if len(packet) < length:
            raise ValueError("cut header")
        return length

    def protect_rtp(self, packet):
        header = self.rtp_header_length(packet)
        sequence, ssrc = struct.unpack(">H", packet[2:4])[0], struct.unpack(">I", packet[8:12])[0]
        stream = self.streams.setdefault(ssrc, [0, sequence, set()])
        if sequence < stream[1] and stream[1] - sequence > 32768:
            stream[0] += 1          # the sequence number wrapped
        stream[1] = max(stream[1], sequence) if stream[1] - sequence < 32768 else sequence
        index = (stream[0] << 16) | sequence
        body = xor(packet[header:], aes_cm(self.rtp_key, self.iv(self.rtp_salt, ssrc, index), len(packet) - header))
        authenticated = packet[:header] + body
        tag = hmac.new(self.rtp_auth, authenticated + struct.pack(">I", stream[0]), hashlib.sha1).digest()
        return authenticated + tag[:TAG_LENGTH]

    def unprotect_rtp(self, packet):
        if len(packet) < 12 + TAG_LENGTH:
            raise ValueError("too short")
        authenticated, tag = packet[:-TAG_LENGTH], packet[-TAG_LENGTH:]
        header = self.rtp_header_length(authenticated)
        sequence, ssrc = struct.unpack(">H", packet[2:4])[0], struct.unpack(">I", packet[8:12])[0]
        roc, highest, seen = self.streams.get(ssrc, [0, sequence, set()])
        # The index estimate of RFC 3711 Appendix A.
        if highest < 32768:
            v = roc - 1 if sequence - highest > 32768 else roc
        else:
            v = roc + 1 if highest - 32768 > sequence else roc
        index = (v << 16) | sequence
        expected = hmac.new(self.rtp_auth, authenticated + struct.pack(">I", v & 0xFFFFFFFF), hashlib.sha1).digest()
        if not hmac.compare_digest(expected[:TAG_LENGTH], tag):
            raise ValueError("authentication failed")
        top = max(seen) if seen else -1
        if index in seen or index <= top - REPLAY_WINDOW:
            raise ValueError("replayed")
        clear = xor(authenticated[header:],
                    aes_cm(self.rtp_key, self.iv(self.rtp_salt, ssrc, index), len(authenticated) - header))
        seen.add(index)
        if v == roc + 1:
            roc, highest = v, sequence
        elif v == roc and sequence > highest:
            highest = sequence
        self.streams[ssrc] = [roc, highest, {i for i in seen if i > max(seen) - REPLAY_WINDOW}]
        return authenticated[:header] + clear

    def protect_rtcp(self, packet):
        if len(packet) < 8 or packet[0] >> 6 != 2:
            raise ValueError("not RTCP")
        ssrc = struct.unpack(">I", packet[4:8])[0]
        index = self.rtcp_sent.get(ssrc, 0)
        self.rtcp_sent[ssrc] = (index + 1) & 0x7FFFFFFF
        body = xor(packet[8:], aes_cm(self.rtcp_key, self.iv(self.rtcp_salt, ssrc, index), len(packet) - 8))
        authenticated = packet[:8] + body + struct.pack(">I", 0x80000000 | index)
        tag = hmac.new(self.rtcp_auth, authenticated, hashlib.sha1).digest()
        return authenticated + tag[:TAG_LENGTH]

    def unprotect_rtcp(self, packet):
        if len(packet) < 8 + 4 + TAG_LENGTH:
            raise ValueError("too short")
        authenticated, tag = packet[:-TAG_LENGTH], packet[-TAG_LENGTH:]
        expected = hmac.new(self.rtcp_auth, authenticated, hashlib.sha1).digest()
        if not hmac.compare_digest(expected[:TAG_LENGTH], tag):
            raise ValueError("authentication failed")
        e_index = struct.unpack(">I", authenticated[-4:])[0]
        encrypted, index = e_index >> 31, e_index & 0x7FFFFFFF
        ssrc = struct.unpack(">I", packet[4:8])[0]
        seen = self.rtcp_seen.setdefault(ssrc, set())
        if index in seen:
            raise ValueError("replayed")
        seen.add(index)
        body = authenticated[8:-4]
        if encrypted:
            body = xor(body, aes_cm(self.rtcp_key, self.iv(self.rtcp_salt, ssrc, index), len(body)))
        return packet[:8] + body


def selftest():
    # B.2: AES-CM key stream for session key, salt, SSRC 0 and index 0; the
    # blocks of counters ...0000 to ...0002 and ...FEFF to ...FF01.
    key = bytes.fromhex("2B7E151628AED2A6ABF7158809CF4F3C")
    salt = bytes.fromhex("F0F1F2F3F4F5F6F7F8F9FAFBFCFD")
    stream = aes_cm(key, Context.iv(salt, 0, 0), 16 * 0xFF02)
    blocks = {0x0000: "E03EAD0935C95E80E166B16DD92B4EB4", 0x0001: "D23513162B02D0F72A43A2FE4A5F97AB",
              0x0002: "41E95B3BB0A2E8DD477901E4FCA894C0", 0xFEFF: "EC8CDF7398607CB0F2D21675EA9EA1E4",
              0xFF00: "362B7C3C6773516318A077D7FC5073AE", 0xFF01: "6A2CC3787889374FBEB4C81B17BA6C44"}
    for counter, expected in blocks.items():
        got = stream[16 * counter:16 * counter + 16].hex().upper()
        assert got == expected, f"B.2 block {counter:04X}: {got} != {expected}"
    # B.3: key derivation at index 0 with a key derivation rate of 0.
    master_key = bytes.fromhex("E1F97A0D3E018BE0D64FA32C06DE4139")
    master_salt = bytes.fromhex("0EC675AD498AFEEBB6960B3AABE6")
    assert derive(master_key, master_salt, 0x00, 16).hex().upper() == "C61E7A93744F39EE10734AFE3FF7A087", "B.3 cipher key"
    assert derive(master_key, master_salt, 0x02, 14).hex().upper() == "30CBBC08863D8C85D49DB34A9AE1", "B.3 cipher salt"
    assert derive(master_key, master_salt, 0x01, 20).hex().upper().startswith(
        "CEBE321F6FF7716B6FD4AB49AF256A156D38BAA4"), "B.3 authentication key"
    print("selftest ok", flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--selftest", action="store_true")
    parser.add_argument("--material")
    parser.add_argument("--role", choices=["server", "client"], default="server")
    args = parser.parse_args()
    if args.selftest:
        selftest()
        return
    material = bytes.fromhex(args.material)
    client = Context(material[0:16], material[32:46])
    server = Context(material[16:32], material[46:60])
    send, receive = (server, client) if args.role == "server" else (client, server)
    operations = {"protect_rtp": send.protect_rtp, "unprotect_rtp": receive.unprotect_rtp,
                  "protect_rtcp": send.protect_rtcp, "unprotect_rtcp": receive.unprotect_rtcp}
    for line in sys.stdin:
        words = line.split()
        if len(words) != 2 or words[0] not in operations:
            print("fail request", flush=True)
            continue
        try:
            print("ok", operations[words[0]](bytes.fromhex(words[1])).hex(), flush=True)
        except ValueError as error:
            print("fail", str(error).replace(" ", "-"), flush=True)


if __name__ == "__main__":
    main()
