"""The check values the tests' own far ends compute, from the protocols' descriptions."""


def crc16(data, crc=0):
    """CRC-16/XMODEM (polynomial 0x1021, no reflection), as X/YMODEM, SEAlink and ZMODEM use it."""
    for byte in data:
        crc ^= byte << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) if crc & 0x8000 else crc << 1
            crc &= 0xFFFF
    return crc
