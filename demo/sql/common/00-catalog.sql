-- What every embedded-store database has of SQL Server's catalogue and of the ERP's counter
-- procedures. The translator maps sysobjects, sys.tables, sys.columns and
-- information_schema.columns (also behind a database name) onto the views below, and turns an
-- EXEC of a counter procedure into a SELECT of the store's ov_next_counter, which reserves the
-- values in ov_counters.

-- The procedures the store emulates. sysobjects lists them with xtype 'P', so the service finds
-- them as it finds the ERP's. To make a database that lacks one (as an ERP database without the
-- procedure), delete its row here: sysobjects stops listing it and its EXEC answers NULL.
CREATE TABLE ov_procedures (
  name VARCHAR(128) NOT NULL PRIMARY KEY
);
INSERT INTO ov_procedures (name) VALUES ('p_GetIncrementalValue_Serializable');
INSERT INTO ov_procedures (name) VALUES ('P_ProviderId_Serializable');
INSERT INTO ov_procedures (name) VALUES ('sp_OVGetIncrementalValue_Serializable');

-- One counter per table and column (the column is '' for a table's row identity). valor is the
-- last value handed out and paso the size of the last reservation. A script that seeds rows
-- with identities seeds the counter too, e.g.
--   INSERT INTO ov_counters (tabla, columna, valor) VALUES ('GVA14', '', 100);
CREATE TABLE ov_counters (
  tabla VARCHAR(128) NOT NULL,
  columna VARCHAR(128) NOT NULL,
  valor BIGINT NOT NULL,
  paso BIGINT,
  PRIMARY KEY (tabla, columna)
);

-- Objects as SQL Server's sysobjects lists them: tables 'U', views 'V', procedures 'P'.
-- SQLite's own objects are left out by their reserved prefix (GLOB: no function call per row).
-- Unqualified names inside a view resolve in the view's own database, so each database
-- describes itself, also when it is attached under its name. One branch per kind, its kind a
-- constant: a lookup of procedures (xtype = 'P') skips the scan of every table's definition.
CREATE VIEW sysobjects AS
SELECT name COLLATE OVCI AS name, rowid AS id, 'U' AS xtype, 'U' AS type
  FROM sqlite_schema
 WHERE type = 'table' AND name NOT GLOB 'sqlite_*'
UNION ALL
SELECT name COLLATE OVCI, rowid, 'V', 'V'
  FROM sqlite_schema
 WHERE type = 'view' AND name NOT GLOB 'sqlite_*'
UNION ALL
SELECT name COLLATE OVCI, 1000000000 + rowid, 'P', 'P' FROM ov_procedures;

CREATE VIEW sys_tables AS
SELECT name COLLATE OVCI AS name, rowid AS object_id, 'U' AS type, 'USER_TABLE' AS type_desc
  FROM sqlite_schema
 WHERE type = 'table' AND name NOT GLOB 'sqlite_*';

-- Columns with their declared SQL Server type split into name and arguments. The column list
-- comes from pragma_table_info, which looks a table up in the main database first unless its
-- schema is constrained: read through an attached database, the translator adds
-- "ov_schema = '<name>'", so a table whose name the main database also has shows its own columns.
CREATE VIEW ov_table_columns AS
SELECT t.object_id AS object_id, t.name AS table_name, c.name COLLATE OVCI AS column_name,
       c.schema AS ov_schema,
       c.cid + 1 AS ordinal, c."notnull" = 0 AS is_nullable, c.dflt_value AS column_default,
       -- the SQL Server type is the first word (the store adds an affinity word after it)
       lower(substr(trim(c.type), 1, min(instr(trim(c.type) || '(', '('),
                                         instr(trim(c.type) || ' ', ' ')) - 1)) AS data_type,
       CASE WHEN instr(c.type, '(') > 0
            THEN trim(substr(c.type, instr(c.type, '(') + 1, instr(c.type, ')') - instr(c.type, '(') - 1))
       END AS type_args
  FROM sys_tables t JOIN pragma_table_info(t.name) c;

CREATE VIEW sys_columns AS
SELECT object_id, column_name AS name, ordinal AS column_id,
       CASE WHEN data_type LIKE '%char' OR data_type LIKE '%binary'
            THEN CASE WHEN upper(type_args) = 'MAX' THEN -1 ELSE CAST(type_args AS INTEGER) END
            ELSE 0 END AS max_length,
       CASE WHEN data_type IN ('decimal', 'numeric')
            THEN CAST(type_args AS INTEGER) ELSE 0 END AS precision,
       CASE WHEN data_type IN ('decimal', 'numeric') AND instr(type_args, ',') > 0
            THEN CAST(substr(type_args, instr(type_args, ',') + 1) AS INTEGER) ELSE 0 END AS scale,
       is_nullable, ov_schema
  FROM ov_table_columns;

CREATE VIEW information_schema_columns AS
SELECT 'dbo' AS TABLE_SCHEMA, table_name AS TABLE_NAME, column_name AS COLUMN_NAME,
       ordinal AS ORDINAL_POSITION, column_default AS COLUMN_DEFAULT,
       CASE WHEN is_nullable THEN 'YES' ELSE 'NO' END AS IS_NULLABLE, data_type AS DATA_TYPE,
       CASE WHEN data_type LIKE '%char' OR data_type LIKE '%binary'
            THEN CASE WHEN upper(type_args) = 'MAX' THEN -1 ELSE CAST(type_args AS INTEGER) END
       END AS CHARACTER_MAXIMUM_LENGTH,
       CASE WHEN data_type IN ('decimal', 'numeric') THEN CAST(type_args AS INTEGER) END
         AS NUMERIC_PRECISION,
       CASE WHEN data_type IN ('decimal', 'numeric')
            THEN CASE WHEN instr(type_args, ',') > 0
                      THEN CAST(substr(type_args, instr(type_args, ',') + 1) AS INTEGER) ELSE 0 END
       END AS NUMERIC_SCALE, ov_schema
  FROM ov_table_columns;
