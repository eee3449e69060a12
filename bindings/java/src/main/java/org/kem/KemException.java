package org.kem;

/** A library call failed; carries the library's code and its name ("kem_err_nomem", ...). */
public class KemException extends RuntimeException {
    private static final long serialVersionUID = 1L;

    private final int code;
    private final String codeName;

    KemException(int code, String codeName, String function) {
        super(function + " failed: " + codeName + " (" + code + ")");
        this.code = code;
        this.codeName = codeName;
    }

    /** The library's code, a negative number. */
    public int code() {
        return code;
    }

    /** The code's name as the library spells it. */
    public String codeName() {
        return codeName;
    }
}
