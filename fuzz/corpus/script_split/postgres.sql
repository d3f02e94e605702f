CREATE FUNCTION f() RETURNS int AS $$ BEGIN RETURN 1; END; $$ LANGUAGE plpgsql;
SELECT f(); SELECT $t$ ; $t$, E'\';' /* a /* b; */ */;
