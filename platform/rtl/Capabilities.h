#pragma once
// What this process may do beyond what file permissions allow, as the system's capabilities say.

// Whether the calling thread has the capability (CAP_CHOWN, CAP_FOWNER, ...) in effect. Where the
// system does not tell, root is taken to have it and anybody else not.
bool HasCapability(int capability);
