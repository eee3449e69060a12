package org.kem;

/**
 * A library call failed; carries the library's code, its name ("kem_err_nomem", ...) and the
 * library's sentence on what causes it and what to do.
 */
public class KemException extends RuntimeException {
    private static final long serialVersionUID = 1L;

    private final int code;
    private final String codeName;
    private final String reason;

    KemException(int code, String codeName, String function, String reason) {
        super(function + " failed: " + codeName + " (" + code + "): " + reason);
        this.code = code;
        this.codeName = codeName;
        this.reason = reason;
    }

    /** The library's code, a negative number. */
    public int code() {
        return code;
    }

    /** The code's name as the library spells it. */
    public String codeName() {
        return codeName;
    }

    /** What causes the code and what to do about it, as the library describes it. */
    public String reason() {
        return reason;
    }
}
